"""Guessing one user-id's password from many addresses neither keeps its
owner out nor buys the guessers a check per connection. Over telnet on
loopback: five wrong passwords for Target from five addresses, then twenty
guesses at once from twenty more; the owner, from their own address, then
logs on with the right password within 30 s. The held guesses are checked
one at a time: the console's lines of their failures (stamped to the
second) never share a second."""

import re
import time

import harness
import flows as f
from harness import check
from test_accounts_owned import argon2id

FAILED_LOGONS = 2
USERID = "Target"
PASSWORD = "the-owners-own"
OWNER_WAIT = 30  # seconds
HELD = r"Too many failed log-ons lately; the answer will take a while\."


def write_account(host):
    path = host.path("accounts")
    with open(path + ".new", "w") as out:
        out.write("%s\t%s\n" % (USERID, argon2id(PASSWORD)))
    harness.os.chmod(path + ".new", 0o600)
    harness.os.rename(path + ".new", path)  # the host reads it again at its next use


def guesser(ctx, host, n, password):
    """A caller from 127.0.0.n who has typed the user-id and `password`."""
    client = ctx.raw(host, source="127.0.0.%d" % n)
    client.wait_for(f.ASK_USERID)
    client.sock.sendall(USERID.encode() + b"\r\n")
    client.wait_for(f.ASK_PASSWORD)
    client.sock.sendall(password.encode() + b"\r\n")
    return client


def failure_seconds(console):
    """The time stamps of the console's failed log-on lines, in order."""
    return re.findall(r"(?m)^\[(\d\d:\d\d:\d\d)\] channel \d+: log-on failed", console)


def scenario(ctx):
    # Room for every guesser before log-on, below the random refusals that
    # begin at half the bound.
    host = ctx.start_host(channels=32, limits={"failed_logons": FAILED_LOGONS, "pre_logon": 64})
    write_account(host)

    for n in range(2, 7):
        guesser(ctx, host, n, "wrong-%d" % n).wait_for(f.WRONG_PASSWORD)

    since = host.mark()
    held = [guesser(ctx, host, n, "guess-%d" % n) for n in range(7, 27)]
    for client in held:
        client.wait_for(HELD + "|" + f.WRONG_PASSWORD)  # every one in: held or checked

    owner = ctx.connect(host, "owner")  # the telnet client, from 127.0.0.1
    owner.expect(f.ASK_USERID)
    owner.line(USERID)
    owner.expect(f.ASK_PASSWORD)
    started = time.monotonic()
    owner.line(PASSWORD)
    owner.expect(f.HOST_MENU, timeout=OWNER_WAIT)
    waited = time.monotonic() - started
    answered_before = len(failure_seconds(host.console()[since:]))

    for client in held:
        client.wait_for(f.WRONG_PASSWORD)
    seconds = failure_seconds(host.console()[since:])
    check(len(seconds) == len(held), "the console shows %d failed log-ons of %d" % (len(seconds), len(held)))
    check(len(set(seconds)) == len(seconds), "two held guesses were checked in one second: %r" % seconds)
    print("the owner waited %.1f s, %d held guesses checked before them; the guesses took %s to %s"
          % (waited, answered_before, seconds[0], seconds[-1]))


if __name__ == "__main__":
    harness.run(scenario)
