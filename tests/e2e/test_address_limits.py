"""Limits across connections from one address. Eight connections from the
loopback address are served, the ninth is told so and closed, and once one
leaves there is room again. Guessing on two connections adds up: past the
failed log-ons allowed, the next attempt on either waits before it is
checked, and says so."""

import time

import harness
import flows as f
from harness import check

HELD = r"Too many failed log-ons lately; the answer will take a while\."


def ninth_connection(ctx):
    host = ctx.start_host(channels=12, data_name="connections")
    inside = []
    for _ in range(8):
        client = ctx.raw(host)
        deadline = time.monotonic() + harness.TIMEOUT
        while "User-id" not in client.text():
            check(time.monotonic() < deadline, "one of the first eight was never greeted")
            check(client.read_some() != b"", "the host closed one of the first eight")
        inside.append(client)
    ninth = ctx.connect(host, "ninth")
    ninth.expect(r"Too many connections from your address; please try again later\.")
    check(ninth.closed(), "the host kept the ninth connection open")
    check("User-id" not in ninth.text(), "the ninth connection was offered a log-on")
    host.wait_console(r"refused: too many connections from the address")

    since = host.mark()
    inside.pop().close()
    host.wait_console(r"closed: the caller left", since)
    newcomer = ctx.connect(host, "after one left")
    newcomer.expect(f.ASK_USERID)


def guess(s, password):
    s.expect(f.ASK_USERID)
    s.line("Target")
    s.expect(f.ASK_PASSWORD)
    s.line(password)


def guessing_on_two_connections(ctx):
    host = ctx.start_host(channels=4, data_name="guessing", limits={"failed_logons": 3})
    s = ctx.connect(host, "owner")
    f.sign_up(s, "Target", "the-real-one")
    s.key("x")
    check(s.closed(), "logging off did not close the connection")

    first = ctx.connect(host, "first guesser")
    second = ctx.connect(host, "second guesser")
    guess(first, "guess-1")
    first.expect(f.WRONG_PASSWORD)
    guess(second, "guess-2")
    second.expect(f.WRONG_PASSWORD)
    guess(first, "guess-3")
    first.expect(f.WRONG_PASSWORD)
    # Three failures for Target from this address: each connection has had
    # fewer than its own three, yet the next attempt waits.
    guess(second, "the-real-one")
    second.expect(HELD)
    try:
        second.expect_any([f.HOST_MENU, f.WRONG_PASSWORD], timeout=3)
        answered = True
    except harness.CheckFailed:
        answered = False
    check(not answered, "the held attempt was answered at once")


def scenario(ctx):
    ninth_connection(ctx)
    guessing_on_two_connections(ctx)


if __name__ == "__main__":
    harness.run(scenario)
