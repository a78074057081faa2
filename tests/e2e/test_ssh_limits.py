"""SSH connections hold channels like any other: one that never speaks and
one that stops or dies half-way through the key exchange are closed at the
log-on idle time or at once, and free their channels; the channel count is
shared with telnet and the web, and an SSH client beyond it hears that the
host is full. SSH sign-ups and failed log-ons count under the limits
across connections that telnet's do. The host's shutdown reaches its SSH
users."""

import time

import harness
import flows as f
import ssh_clients as ssh
import web
from harness import check

LOGON_IDLE = 2  # seconds
FAILED_LOGONS = 2  # per user-id and per address
SIGNUPS = 2  # per address and hour
HELD_FOR = 1.5  # seconds a held log-on is watched (the first wait is 30)
USERID = "Corin"
OTHER = "Ysmay"
PASSWORD = "limits-pass"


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
    the SSH user leaves, SSH gets in again. Returns the telnet user's
    session."""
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
    w.close()

    since = host.mark()
    s.drop()
    host.wait_console(r"closed: the caller left", since)
    # One session per user-id, whatever the kinds: the telnet user is on.
    since = host.mark()
    code, out = ssh.run(ssh.openssh(ctx, host, USERID, PASSWORD, pty=False))
    check("That user-id is already logged on." in out and "Main menu" not in out,
          "a second session of a user-id over SSH: %s" % out)
    host.wait_console(r"log-on refused: %s is already logged on" % USERID, since)
    return t


def counted_with_telnet(ctx, host):
    """Sign-ups as `new` and failed SSH log-ons count under the same limits
    as the telnet dialog's: past them, a telnet caller from the same address
    is held too. Returns an SSH session logged on."""
    s = ctx.spawn(ssh.openssh(ctx, host, "new"), "ssh sign-up")
    f.choose_account(s, OTHER, PASSWORD)
    since = host.mark()
    s.key("x")
    ssh.logged_off(s, host, since)
    # That was this address's last sign-up this hour (the telnet user made
    # the other).
    s = ctx.spawn(ssh.openssh(ctx, host, "new"), "ssh, one sign-up too many")
    s.expect(r"No more new accounts from your address for now")
    s.expect(f.ASK_USERID)
    s.drop()

    on = ctx.spawn(ssh.openssh(ctx, host, OTHER, PASSWORD), "ssh, logged on")
    on.expect(f.HOST_MENU)
    for _ in range(FAILED_LOGONS):
        since = host.mark()
        code, _ = ssh.run(ssh.openssh(ctx, host, OTHER, "not-the-one", pty=False))
        check(code == 5, "a wrong SSH password was not refused (exit %d)" % code)
        host.wait_console(r"log-on failed", since)
    # Even the right password over telnet now waits before it is checked.
    t = ctx.connect(host, "telnet, held")
    t.expect(f.ASK_USERID)
    t.line(OTHER)
    t.expect(f.ASK_PASSWORD)
    t.line(PASSWORD)
    check(quiet_for(t, [f.HOST_MENU, f.WRONG_PASSWORD, r"already logged on"], HELD_FOR),
          "a telnet log-on was answered at once after %d failed SSH log-ons" % FAILED_LOGONS)
    return on


def quiet_for(session, patterns, seconds):
    """True when none of the patterns shows within the seconds."""
    try:
        session.expect_any(patterns, timeout=seconds)
    except harness.CheckFailed:
        return True
    return False


def shutdown(host, ssh_session, telnet_session):
    """The host's shutdown reaches SSH users too, and their clients end
    cleanly."""
    check(host.stop() == 0, "the host did not stop cleanly with an SSH user on")
    ssh_session.expect(r"The host is shutting down\.")
    check(ssh.exit_code(ssh_session) == 0, "the SSH client did not end cleanly at the shutdown")
    telnet_session.expect(r"The host is shutting down\.")


def scenario(ctx):
    host = ctx.start_host(channels=3, ssh=True)
    host.configure(logon_idle_seconds=LOGON_IDLE, failed_logons=FAILED_LOGONS, signups_per_hour=SIGNUPS)
    half_way_clients(ctx, host)
    t = shared_count(ctx, host)
    s = counted_with_telnet(ctx, host)
    shutdown(host, s, t)


if __name__ == "__main__":
    harness.run(scenario)
