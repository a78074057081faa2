"""SSH connections hold channels like any other: one that never speaks and
one that stops or dies half-way through the key exchange are closed at the
log-on idle time or at once, and free their channels; the channel count is
shared with telnet and the web, and an SSH client beyond it hears that the
host is full. The host's shutdown reaches its SSH users."""

import re
import time

import harness
import flows as f
import ssh_clients as ssh
import web
from harness import check

LOGON_IDLE = 2  # seconds
USERID = "Corin"
PASSWORD = "limits-pass"


def short_logon_idle(host):
    """Restarts the host with the log-on idle time cut down."""
    check(host.stop() == 0, "the host did not stop cleanly")
    path = host.path("host.toml")
    with open(path) as config:
        text = config.read()
    text, count = re.subn(r"(?m)^logon_idle_seconds = \d+$", "logon_idle_seconds = %d" % LOGON_IDLE, text)
    check(count == 1, "host.toml has no logon_idle_seconds line to change")
    with open(path, "w") as config:
        config.write(text)
    host.start()


def wait_closed(host, since, reason):
    host.wait_console(r"closed: %s" % reason, since, timeout=LOGON_IDLE + harness.TIMEOUT)


def closed_by_host(client):
    """Reads what the host still sends (its key exchange offer) until it
    closes the connection; False if it stays open."""
    while True:
        chunk = client.read_some(timeout=harness.TIMEOUT)
        if chunk is None:
            return False
        if chunk == b"":
            return True


def half_way_clients(ctx, host):
    # Cases: what the client sends before it stops, whether it then dies or
    # just waits, and what the console says when the host lets it go.
    version = b"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"
    kexinit_start = b"\x00\x00\x05\xdc\x08\x14" + b"\x00" * 16  # a KEXINIT that never ends
    cases = [
        ("never speaks", b"", False, r"idle too long"),
        ("stops after its version", version, False, r"idle too long"),
        ("stops inside its key exchange", version + kexinit_start, False, r"idle too long"),
        ("dies inside its key exchange", version + kexinit_start, True, r".*key exchange.*"),
    ]
    for name, sent, dies, reason in cases:
        since = host.mark()
        client = ctx.raw(host, host.ssh_port)
        if sent:
            client.sock.sendall(sent)
        check(client.read_some().startswith(b"SSH-2.0-"), "%s: the host did not say it speaks SSH" % name)
        started = time.monotonic()
        if dies:
            client.close()
        wait_closed(host, since, reason)
        if not dies:
            check(time.monotonic() - started >= LOGON_IDLE - 0.5,
                  "%s: closed before the log-on idle time" % name)
            check(closed_by_host(client), "%s: the connection stayed open" % name)
            client.close()


def shared_count(ctx, host):
    """Three channels: a telnet user, a web session and an SSH user take
    them all; the next caller of each kind is told the host is full; once
    the SSH user leaves, SSH gets in again."""
    t = ctx.connect(host, "telnet")
    f.sign_up(t, USERID, PASSWORD)
    w = web.WebSession(host.web_port, "web")
    w.expect(f.ASK_USERID)
    s = ctx.spawn(ssh.openssh(ctx, host, "new"), "ssh newcomer")
    s.expect(r"Choose a user-id .*?: ")
    full_web = web.WebSession(host.web_port, "web, fourth")
    full_web.expect(r"The host is full; please try again later\.")
    check(full_web.closed(), "the host kept the fourth web session open")
    since = host.mark()
    code, out = ssh.run(ssh.openssh(ctx, host, USERID, PASSWORD, pty=False))
    check(code != 0 and "The host is full; please try again later." in out and "Main menu" not in out,
          "a fourth connection over SSH was not told the host is full (exit %d): %s" % (code, out))
    host.wait_console(r"closed: refused: the host is full", since)
    fourth = ctx.connect(host, "telnet, fourth")
    fourth.expect(r"The host is full; please try again later\.")
    check(fourth.closed(), "the host kept the fourth telnet connection open")

    since = host.mark()
    s.drop()
    host.wait_console(r"closed: the caller left", since)
    # One session per user-id, whatever the kinds: the telnet user is on.
    since = host.mark()
    code, out = ssh.run(ssh.openssh(ctx, host, USERID, PASSWORD, pty=False))
    check("That user-id is already logged on." in out and "Main menu" not in out,
          "a second session of a user-id over SSH: %s" % out)
    host.wait_console(r"log-on refused: %s is already logged on" % USERID, since)
    host.wait_console(r"closed: log-on refused", since)
    again = ctx.spawn(ssh.openssh(ctx, host, "new"), "ssh again")
    again.expect(r"Choose a user-id .*?: ")

    # The host's shutdown reaches SSH users too, and their clients end
    # cleanly.
    check(host.stop() == 0, "the host did not stop cleanly with an SSH user on")
    again.expect(r"The host is shutting down\.")
    check(ssh.exit_code(again) == 0, "the SSH client did not end cleanly at the shutdown")
    t.expect(r"The host is shutting down\.")
    w.expect(r"The host is shutting down\.")
    w.close()


def scenario(ctx):
    host = ctx.start_host(channels=3, ssh=True)
    short_logon_idle(host)
    half_way_clients(ctx, host)
    shared_count(ctx, host)


if __name__ == "__main__":
    harness.run(scenario)
