"""Log-on: a wrong password and an unknown user-id are refused with the
same answer, the right password still works afterwards, and a connection
that keeps failing is sent away."""

import harness
import flows as f
from harness import check

USERID = "Elsbeth"
PASSWORD = "right-one"


def try_password(s, userid, password):
    s.expect(f.ASK_USERID)
    s.line(userid)
    s.expect(f.ASK_PASSWORD)
    s.line(password)


def scenario(ctx):
    host = ctx.start_host(channels=2)
    s = ctx.connect(host, "sign-up")
    f.sign_up(s, USERID, PASSWORD)
    s.key("x")
    check(s.closed(), "logging off did not close the connection")

    s = ctx.connect(host, "wrong password")
    since = host.mark()
    try_password(s, USERID.upper(), "wrong-one")
    s.expect(f.WRONG_PASSWORD)
    # The console names the account tried, by its own user-id; text that
    # names no account (a password at the wrong prompt?) it does not show.
    host.wait_console(r'channel \d+: log-on failed for "%s" \(1 of 3 attempts\)' % USERID, since)
    try_password(s, "Nobody Here", PASSWORD)
    s.expect(f.WRONG_PASSWORD)
    host.wait_console(r"channel \d+: log-on failed for a user-id no account has \(2 of 3", since)
    check("Nobody Here" not in host.console(), "the console shows text that names no account")
    check("Main menu" not in s.text()[:s.pos], "a refused log-on reached the main menu")
    f.log_on(s, USERID.lower(), PASSWORD)  # user-ids are matched without regard to case
    s.key("x")
    check(s.closed(), "logging off did not close the connection")

    s = ctx.connect(host, "too many")
    s.expect(f.ASK_USERID)
    for _ in range(10):
        s.line(USERID)
        s.expect(f.ASK_PASSWORD)
        s.line("wrong-again")
        s.expect(f.WRONG_PASSWORD)
        cut_off, _ = s.expect_any([r"Too many failed attempts; goodbye\.", f.ASK_USERID])
        if cut_off == 0:
            break
    check(cut_off == 0, "ten wrong passwords in a row were never cut off")
    check(s.closed(), "the host kept a connection open after too many failed log-ons")
    check("Main menu" not in s.text(), "a refused connection reached the main menu")

    console = host.console()
    for secret in (PASSWORD, "wrong-one", "wrong-again"):
        check(secret not in console, "the console shows a password")


if __name__ == "__main__":
    harness.run(scenario)
