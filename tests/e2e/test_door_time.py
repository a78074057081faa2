"""The minutes a board gives its caller: a caller with 1 minute left is
warned at once and the door ends when the minute is up, as a hang-up ends
it (status 0, what was written kept); a caller with none left is told so
and let go at once."""

import os
import time

import board as b
import harness
from harness import check

MINUTE_LEFT = r"You have 1 minute left\."
TIME_UP = r"Your time is up; goodbye\."


def scenario(ctx):
    data_dir = os.path.join(ctx.scratch, "data")
    drop = b.write_drop_file(ctx.scratch, 1, "DOOR32.SYS", b.door32(comm=0, minutes=0, node=1))
    s = ctx.spawn([ctx.host_binary, "door", drop, "--data", data_dir], "no time")
    s.expect(TIME_UP)
    check(s.closed(), "a caller with no time left was not let go")

    drop = b.write_drop_file(ctx.scratch, 2, "DOOR32.SYS", b.door32(comm=0, minutes=1, node=2))
    began = time.monotonic()
    s = ctx.spawn([ctx.host_binary, "door", drop, "--data", data_dir], "one minute")
    s.expect(r"Name: ")
    s.expect(MINUTE_LEFT)
    s.expect(r"Name: ")  # the prompt again under the warning
    s.line("Brief")
    s.expect(r"\(M\)ale or \(F\)emale\?")
    s.key("f")
    s.expect(r"Choose 1-3: ")
    s.key("2")
    s.expect(r"Where to, Brief\?")
    s.expect(TIME_UP, timeout=90)
    ended = time.monotonic() - began
    check(s.closed(), "the door went on after the time was up")
    s.child.close()
    check(s.child.exitstatus == 0, "the door ended with %r when the time was up" % s.child.exitstatus)
    check(ended >= 59, "the minute was up after %.1f s" % ended)
    check("minute left" not in s.text()[s.text().index("Where to"):], "the warning came twice")
    names = [r["name"] for r in ctx.players(harness.Host(None, data_dir))["records"]]
    check(names == ["Brief"], "the player file holds %r" % names)


if __name__ == "__main__":
    harness.run(scenario)
