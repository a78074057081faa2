"""What SSH does not let through: a wrong password (refused by SSH itself,
counted, never saying which half was wrong), the operator's `sysop`,
commands (exec), port forwarding both ways, algorithms built on SHA-1
or CBC, and key exchanges that would hold the loop for long. A session without a pty still plays, keys as sent. The host key is
made once with mode 0600 and is the same after a restart, so a client that
knows it connects without a warning. An SSH connection past its address's
limit hears why."""

import os
import re
import socket
import stat

import harness
import flows as f
import ssh_clients as ssh
from harness import check

USERID = "Tamsin"
PASSWORD = "right-pass"


def sign_up(ctx, host):
    s = ctx.spawn(ssh.openssh(ctx, host, "new"), "sign-up")
    f.choose_account(s, USERID, PASSWORD)
    since = host.mark()
    s.key("x")
    ssh.logged_off(s, host, since)


def refused_log_ons(ctx, host):
    # user-id, password: each refused alike, and counted.
    # The console names the account tried (or the operator's user-id).
    cases = [(USERID.lower(), "wrong-pass", '"%s"' % USERID), ("Nobody Here", PASSWORD, "a user-id no account has"),
             ("sysop", PASSWORD, '"sysop"'), ("sysop", "", '"sysop"')]
    for userid, password, named in cases:
        since = host.mark()
        code, out = ssh.run(ssh.openssh(ctx, host, userid, password, pty=False))
        check(code == 5, "%r/%r: sshpass did not report a refused password (exit %d): %s"
              % (userid, password, code, out))
        check("Main menu" not in out, "%r: a refused log-on reached the main menu" % userid)
        # The same words for each: nothing tells which half was wrong.
        check(out.count("Wrong user-id or password.") == 1 and userid not in out,
              "%r/%r: the refusal said %r" % (userid, password, out))
        host.wait_console(r"127\.0\.0\.1: log-on failed for %s\n" % re.escape(named), since)
    # plink offers the password once and gives up.
    code, out = ssh.run(ssh.plink(host, USERID, "wrong-pass", ssh.fingerprint(host)))
    check(code != 0 and "Main menu" not in out, "plink got in with a wrong password: %s" % out)
    ssh.check_no_secret(host, PASSWORD, "wrong-pass")


def commands_and_forwarding(ctx, host):
    since = host.mark()
    code, out = ssh.run(ssh.openssh(ctx, host, USERID, PASSWORD, pty=False, command=["cat", "/etc/passwd"]))
    check(code != 0, "an exec request was not refused (exit %d): %s" % (code, out))
    check("root:" not in out and "Main menu" not in out, "an exec request ran something: %s" % out)
    host.wait_console(r"refused a command \(exec\) request", since)

    # -R: the host is asked to listen for the client; with ExitOnForwardFailure
    # the client ends as soon as that is refused.
    since = host.mark()
    code, out = ssh.run(ssh.openssh(ctx, host, USERID, PASSWORD, pty=False,
                                    options=["-N", "-o", "ExitOnForwardFailure=yes",
                                             "-R", "%d:127.0.0.1:%d" % (harness.free_port(), host.port)]))
    check(code != 0 and "forwarding failed" in out, "a remote forwarding was not refused: %s" % out)
    host.wait_console(r"refused a port forwarding request", since)

    # -L: the client listens; what is sent through it must never reach the
    # host's telnet port from inside the host.
    since = host.mark()
    local = harness.free_port()
    s = ctx.spawn(ssh.openssh(ctx, host, USERID, PASSWORD, pty=False,
                              options=["-N", "-L", "%d:127.0.0.1:%d" % (local, host.port)]), "forwarding")
    probe = None  # the client listens once it has logged on
    for _ in range(200):
        try:
            probe = socket.create_connection(("127.0.0.1", local), timeout=harness.TIMEOUT)
            break
        except OSError:
            harness.time.sleep(0.05)
    check(probe is not None, "the client never listened on its forwarding port")
    got = probe.recv(4096)
    probe.close()
    check(b"User-id" not in got, "a local forwarding reached the telnet port")
    host.wait_console(r"refused a port forwarding request", since)
    check("telnet connection" not in host.console()[since:], "a forwarded connection reached the telnet port")
    s.drop()


def without_pty(ctx, host):
    # Keys as the client sends them: whole lines, a line feed for Enter.
    s = ctx.spawn(ssh.openssh(ctx, host, USERID, PASSWORD, pty=False), "no pty")
    s.expect(f.HOST_MENU)
    s.line("1")
    s.expect(r"Name: ")
    s.line("Quill")
    s.expect(r"\(M\)ale or \(F\)emale\?")
    s.line("f")
    s.expect(r"Choose 1-3: ")
    s.line("2")
    figures = f.town_figures(s)
    check(figures["name"] == "Quill", "the pty-less session named the character %r" % figures["name"])
    s.line("q")
    s.expect(f.HOST_MENU)
    since = host.mark()
    s.line("x")
    ssh.logged_off(s, host, since)


def weak_algorithms(ctx, host):
    for options in [["KexAlgorithms=diffie-hellman-group14-sha1"], ["KexAlgorithms=diffie-hellman-group1-sha1"],
                    ["Ciphers=aes128-cbc"], ["Ciphers=aes256-cbc"],
                    # A cipher that needs a MAC of its own.
                    ["Ciphers=aes128-ctr", "MACs=hmac-sha1"], ["Ciphers=aes128-ctr", "MACs=hmac-sha1-etm@openssh.com"],
                    ["HostKeyAlgorithms=ssh-rsa"]]:
        argv = [word for option in options for word in ("-o", option)]
        since = host.mark()
        code, out = ssh.run(ssh.openssh(ctx, host, USERID, PASSWORD, pty=False, options=argv))
        check(code == 255 and "Main menu" not in out, "%s was not refused (exit %d): %s" % (options, code, out))
        # Either side may be first to find that nothing matches; the key
        # exchange never finishes either way.
        host.wait_console(r"closed: (key exchange failed|the caller left during the key exchange)", since)


def key_exchanges(ctx, host):
    # The exchanges that cost the loop little are offered; every other one,
    # the finite-field groups above all (up to 160 ms of the loop each), is
    # refused before any work is done for it.
    cases = [("curve25519-sha256", True), ("curve25519-sha256@libssh.org", True), ("ecdh-sha2-nistp256", True),
             ("ecdh-sha2-nistp384", False), ("ecdh-sha2-nistp521", False),
             ("diffie-hellman-group18-sha512", False), ("diffie-hellman-group16-sha512", False),
             ("diffie-hellman-group14-sha256", False), ("diffie-hellman-group-exchange-sha256", False)]
    for kex, offered in cases:
        since = host.mark()
        code, out = ssh.run(ssh.openssh(ctx, host, USERID, PASSWORD, pty=False, options=["-o", "KexAlgorithms=" + kex]))
        if offered:
            check(code == 0 and "Main menu" in out, "%s: no log-on (exit %d): %s" % (kex, code, out))
        else:
            # Either side may be first to find that nothing matches (the
            # client says so, or sees the host close).
            check(code == 255 and "Main menu" not in out
                  and ("no matching key exchange method" in out or "Connection closed" in out),
                  "%s was not refused (exit %d): %s" % (kex, code, out))
            host.wait_console(r"closed: (key exchange failed|the caller left during the key exchange)", since)


def same_key_after_restart(ctx, host):
    key_path = host.path("ssh_host_ed25519_key")
    mode = stat.S_IMODE(os.stat(key_path).st_mode)
    check(mode == 0o600, "the host key file has mode %o" % mode)
    with open(key_path, "rb") as key_file:
        key = key_file.read()
    before = ssh.fingerprint(host)
    check(host.stop() == 0, "the host did not stop cleanly")
    host.start()
    check(ssh.fingerprint(host) == before, "the fingerprint changed across a restart")
    with open(key_path, "rb") as key_file:
        check(key_file.read() == key, "the host key file was rewritten")
    # The client that met the host before the restart knows it: strict
    # checking lets it in without a word about a changed key.
    code, out = ssh.run(ssh.openssh(ctx, host, USERID, PASSWORD, pty=False, strict="yes", command=[]),
                        timeout=harness.TIMEOUT)
    check("Main menu" in out and "WARNING" not in out, "the known host key was not accepted: %s" % out)
    s = ctx.spawn(ssh.plink(host, USERID, PASSWORD, before), "plink after restart")
    s.expect(f.HOST_MENU)
    since = host.mark()
    s.key("x")
    ssh.logged_off(s, host, since)


def one_connection_per_address(ctx, host):
    host.configure(per_address=1)
    telnet = ctx.connect(host, "the address's one connection")
    telnet.expect(f.ASK_USERID)
    since = host.mark()
    code, out = ssh.run(ssh.openssh(ctx, host, USERID, PASSWORD, pty=False))
    check(code != 0 and "Too many connections from your address" in out and "Main menu" not in out,
          "an SSH connection past the address's limit was let in (exit %d): %s" % (code, out))
    host.wait_console(r"closed: refused: too many connections from the address", since)


def scenario(ctx):
    host = ctx.start_host(channels=4, ssh=True)
    # Every refusal here is answered alike; the limits across connections
    # (tested with their own) would soon hold this one address's attempts.
    host.configure(failed_logons=0)
    sign_up(ctx, host)
    refused_log_ons(ctx, host)
    commands_and_forwarding(ctx, host)
    without_pty(ctx, host)
    weak_algorithms(ctx, host)
    key_exchanges(ctx, host)
    same_key_after_restart(ctx, host)
    one_connection_per_address(ctx, host)


if __name__ == "__main__":
    harness.run(scenario)
