"""The host's main menu over real telnet: "p" changes one's password (the
old one checked and limited as a log-on is, the new one taking effect at the
next log-on, over telnet and SSH alike, Enter alone changing nothing), "o" pages the operator (on the
console and in `who`, one page a minute), and an idle user is warned before
the idle log-off, at the menu and inside HALDRIM, with any key starting the
wait afresh."""

import json
import re
import subprocess
import time

import harness
import flows as f
import ssh_clients as ssh
from harness import check

USERID = "Marit"
PASSWORD = "first-pass"
NEW_PASSWORD = "second-pass"
SSH_PASSWORD = "third-pass"
ASK_OLD = r"Your password now .*\nPassword: "
ASK_NEW = r"Your new password, .*\nPassword: "
ASK_NEW_AGAIN = r"Your new password again .*\nPassword: "
PAGE = "Please look at the Glimmerwell; my gold is gone"


def who(ctx, host):
    out = subprocess.run([ctx.host_binary, "who", "--json", "--data", host.data_dir],
                         capture_output=True, text=True, timeout=harness.TIMEOUT)
    check(out.returncode == 0, "who failed: %s" % out.stderr)
    return {c["userid"]: c for c in json.loads(out.stdout)["channels"]}


def who_text(ctx, host):
    out = subprocess.run([ctx.host_binary, "who", "--data", host.data_dir],
                         capture_output=True, text=True, timeout=harness.TIMEOUT)
    check(out.returncode == 0, "who failed: %s" % out.stderr)
    return out.stdout


def change_password(ctx, host):
    s = ctx.connect(host, "change")
    f.sign_up(s, USERID, PASSWORD)
    # Enter alone at each of the three prompts: back to the menu, nothing changed.
    for answers in ([""], [PASSWORD, ""], [PASSWORD, NEW_PASSWORD, ""]):
        s.key("p")
        s.expect(r"p\n\nChange your password\.")
        for answer, prompt in zip(answers, (ASK_OLD, ASK_NEW, ASK_NEW_AGAIN)):
            s.expect(prompt)
            s.line(answer)
        s.expect(r"Nothing was changed\.\n")
        s.expect(f.HOST_MENU)
    # A new password follows the sign-up's rules, and the two entries agree.
    s.key("p")
    s.expect(ASK_OLD)
    s.line(PASSWORD)
    s.expect(ASK_NEW)
    s.line("short")
    s.expect(r"A password has 6 to 64 characters\.")
    s.expect(ASK_NEW)
    s.line(NEW_PASSWORD)
    s.expect(ASK_NEW_AGAIN)
    s.line(NEW_PASSWORD + "x")
    s.expect(r"The two passwords differ\.")
    s.expect(ASK_NEW)
    s.line(NEW_PASSWORD)
    s.expect(ASK_NEW_AGAIN)
    since = host.mark()
    s.line(NEW_PASSWORD)
    s.expect(r"Your password is changed\.\n")
    s.expect(f.HOST_MENU)
    host.wait_console(r"channel \d+: %s changed their password" % USERID, since)
    check("*" * len(NEW_PASSWORD) in s.text() and NEW_PASSWORD not in s.text(),
          "the passwords were not masked")
    s.key("x")
    check(s.closed(), "logging off did not close the connection")

    # The new password logs on; the old one no longer does.
    s = ctx.connect(host, "old password")
    s.expect(f.ASK_USERID)
    s.line(USERID)
    s.expect(f.ASK_PASSWORD)
    s.line(PASSWORD)
    s.expect(f.WRONG_PASSWORD)
    f.log_on(s, USERID, NEW_PASSWORD)

    # A wrong password now is refused, named on the console and counted as
    # a failed log-on is: the connection's last attempt ends it.
    since = host.mark()
    for attempt in range(3):
        s.key("p")
        s.expect(ASK_OLD)
        s.line("not-my-password")
        s.expect(r"That is not your password\.")
        host.wait_console(r'password change: wrong password given for "%s"' % USERID, since)
        if attempt < 2:
            s.expect(ASK_OLD)
            s.line("")
            s.expect(f.HOST_MENU)
    s.expect(r"Too many failed attempts; goodbye\.")
    check(s.closed(), "the connection stayed open after its last failed attempt")
    host.wait_console(r"%s gave a wrong password 3 times; logged off" % USERID, since)
    # The password is as it was.
    s = ctx.connect(host, "after the failures")
    f.log_on(s, USERID, NEW_PASSWORD)
    return s


def page_the_operator(ctx, host, s):
    s.key("o")
    s.expect(r"o\n\nA line for the operator \(Enter alone goes back\):\n")
    s.line("")
    s.expect(f.HOST_MENU)
    check(who(ctx, host)[USERID].get("page") is None, "Enter alone sent a page")

    since = host.mark()
    s.key("o")
    s.expect(r"A line for the operator")
    # An escape sequence is no key of a line, and a byte past ASCII is shown
    # as "?": neither reaches the operator's terminal. 0x9B is a terminal's
    # CSI: who --json shows it as the text \x9B, never as U+009B.
    s.line(PAGE + "\x1b[2J \xe9\x9b[2J")
    s.expect(r"Your page has gone to the operator\.")
    s.expect(f.HOST_MENU)
    line = host.wait_console(r"channel \d+: %s pages the operator: (.*)\n" % USERID, since)
    check(line.group(1) == PAGE + " ??[2J", "the console's page line is %r" % line.group(1))
    raw = subprocess.run([ctx.host_binary, "who", "--json", "--data", host.data_dir],
                         capture_output=True, timeout=harness.TIMEOUT).stdout
    check(raw.isascii() and not re.search(rb"\\u00[89][0-9a-fA-F]", raw), "who --json: %r" % raw)
    entry = who(ctx, host)[USERID]
    check(not any(0x80 <= ord(c) <= 0x9f for c in entry.get("page", "")) and "\\x9B" in entry["page"],
          "who --json shows the page as %r" % entry.get("page"))
    check(entry.get("page", "").startswith(PAGE) and entry.get("paged_at"),
          "who --json does not show the page: %r" % entry)
    check("paged the operator at" in who_text(ctx, host), "who does not show the page")

    # One a minute per user-id, logging on again or not.
    s.key("x")
    check(s.closed(), "logging off did not close the connection")
    s = ctx.connect(host, "paging again")
    f.log_on(s, USERID, NEW_PASSWORD)
    s.key("o")
    m = s.expect(r"you can page again in (\d+) seconds\.")
    check(0 < int(m.group(1)) <= 60, "the wait is %s seconds" % m.group(1))
    s.expect(f.HOST_MENU)
    s.key("x")
    check(s.closed(), "logging off did not close the connection")


def change_over_ssh(ctx, host):
    """The same menu over SSH, where the account's password is the SSH
    password: the changed one is the one SSH takes next."""
    s = ctx.spawn(ssh.openssh(ctx, host, USERID, NEW_PASSWORD), "ssh change")
    s.expect(f.HOST_MENU)
    s.key("p")
    s.expect(ASK_OLD)
    s.line(NEW_PASSWORD)
    s.expect(ASK_NEW)
    s.line(SSH_PASSWORD)
    s.expect(ASK_NEW_AGAIN)
    s.line(SSH_PASSWORD)
    s.expect(r"Your password is changed\.")
    s.expect(f.HOST_MENU)
    since = host.mark()
    s.key("x")
    ssh.logged_off(s, host, since)
    s = ctx.spawn(ssh.openssh(ctx, host, USERID, SSH_PASSWORD), "ssh new password")
    s.expect(f.HOST_MENU)
    since = host.mark()
    s.key("x")
    ssh.logged_off(s, host, since)
    code, out = ssh.run(ssh.openssh(ctx, host, USERID, NEW_PASSWORD, pty=False))
    check(code != 0 and "Main menu" not in out, "SSH still took the old password: %s" % out)


def change_failures_are_failed_logons(ctx, host):
    """The address has five failures now (limits.failed_logons): one wrong
    log-on and one over SSH, and the three wrong passwords at "p". The next
    attempt from it is held back, as after five failed log-ons."""
    s = ctx.connect(host, "held")
    s.expect(f.ASK_USERID)
    s.line(USERID)
    s.expect(f.ASK_PASSWORD)
    s.line(SSH_PASSWORD)
    s.expect(r"Too many failed log-ons lately; the answer will take a while\.")
    s.close()


def idle_warning(ctx, host):
    """idle_seconds = 6: the warning after 3 s of quiet (half of it, being
    less than a minute), the log-off after 6."""
    host.configure(idle_seconds=6)
    s = ctx.connect(host, "idle")
    f.log_on(s, USERID, SSH_PASSWORD)
    # At the host's menu, then after a key, inside HALDRIM.
    s.expect(r"No key for a while: you are logged off in \d+ seconds unless you press one\.\nYour choice: ")
    s.key("?")
    s.expect(f.HOST_MENU)
    s.key("1")  # into HALDRIM: the host's timer holds there too
    s.expect(r"Name:")
    s.key("Ma")  # half a name: the warning leaves it as it was
    m = s.expect(r"No key for a while: you are logged off in (\d+) seconds unless you press one\.\n")
    check(int(m.group(1)) in (2, 3), "the warning gives %s seconds" % m.group(1))
    s.expect(r"Name: .*Ma")
    # A key: the wait starts again, and a second warning comes before the log-off.
    s.key("r")
    s.expect(r"No key for a while")
    s.expect(r"No input for too long; goodbye\.")
    check(s.closed(), "the idle user was not logged off")


def scenario(ctx):
    host = ctx.start_host(channels=4, ssh=True)
    s = change_password(ctx, host)
    page_the_operator(ctx, host, s)
    change_over_ssh(ctx, host)
    change_failures_are_failed_logons(ctx, host)
    idle_warning(ctx, host)  # restarts the host: the limits start afresh


if __name__ == "__main__":
    harness.run(scenario)
