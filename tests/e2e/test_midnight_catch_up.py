"""A host that was down at midnight runs the daily event it missed before
its first caller: started with a visit log and a midnight.stamp of an
earlier day, it deletes the log (the Glimmerwell's midnight routine) and
says so on the console before it listens. A stamp of a day that has not
come yet is wrong: the event runs, today is written, and the console says
so. A stamp of today runs nothing."""

import os
import time

import harness
from harness import check

VISIT_LOG = "obrix.dat"


def restart_with(host, stamp):
    check(host.stop() == 0, "the host did not stop cleanly")
    with open(host.path(VISIT_LOG), "w") as log:
        log.write("Ann@1HALDRIM\n")
    with open(host.path("midnight.stamp"), "w") as f:
        f.write(stamp + "\n")
    host.start()  # its console written afresh
    return 0


def stamp_of(host):
    with open(host.path("midnight.stamp")) as f:
        return f.read().strip()


def scenario(ctx):
    host = ctx.start_host(channels=2)
    today = time.strftime("%Y-%m-%d")
    check(stamp_of(host) == today, "a new data directory's stamp is %r" % stamp_of(host))

    cases = [
        ("2001-01-01", r"midnight\.stamp names 2001-01-01: the daily event missed since then runs now"),
        ("2999-01-01", r"midnight\.stamp names 2999-01-01, a day after today \(%s\); the daily event "
                       r"runs now and today is written" % today),
    ]
    for stamp, line in cases:
        since = restart_with(host, stamp)
        said = host.wait_console(line, since)
        listening = host.wait_console(r"listening on ", since)
        check(said.start() < listening.start(), "the event missed ran after the host listened")
        check(not os.path.exists(host.path(VISIT_LOG)), "the visit log of %s was kept" % stamp)
        check(stamp_of(host) == today, "after %s the stamp is %r" % (stamp, stamp_of(host)))

    since = restart_with(host, today)
    host.wait_console(r"listening on ", since)
    check(os.path.exists(host.path(VISIT_LOG)), "today's visit log was deleted at the start")
    check("daily event" not in host.console()[since:], "the event ran at a start on the day it ran")


if __name__ == "__main__":
    harness.run(scenario)
