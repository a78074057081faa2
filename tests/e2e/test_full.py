"""A host with 64 channels: 64 connections take them all, the 65th is told
the host is full and closed, and once one of the 64 leaves a newcomer gets
its channel."""

import time

import harness
import flows as f
from harness import check

CHANNELS = 64


def wait_for_greeting(client):
    deadline = time.monotonic() + harness.TIMEOUT
    while "User-id" not in client.text():
        check(time.monotonic() < deadline, "a filler connection was never greeted")
        check(client.read_some() != b"", "the host closed a connection it had room for")


def scenario(ctx):
    # Every connection comes from the loopback address: the per-address
    # limit is off here, and so is the bound on callers not logged on, who
    # fill the channels here.
    host = ctx.start_host(channels=CHANNELS, limits={"per_address": 0, "pre_logon": 0})
    fillers = []
    for _ in range(CHANNELS):
        client = ctx.raw(host)
        fillers.append(client)
        wait_for_greeting(client)

    extra = ctx.connect(host, "65th")
    extra.expect(r"The host is full; please try again later\.")
    check(extra.closed(), "the host kept the 65th connection open")
    check("User-id" not in extra.text(), "the 65th connection was offered a log-on")

    since = host.mark()
    fillers.pop().close()
    host.wait_console(r"closed: the caller left", since)
    newcomer = ctx.connect(host, "newcomer")
    newcomer.expect(f.ASK_USERID)


if __name__ == "__main__":
    harness.run(scenario)
