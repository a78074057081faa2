"""The SSH clients the end-to-end tests drive: Debian's OpenSSH client
(with sshpass to type the password) and PuTTY's plink. Each function gives
the command line for Context.spawn(); the sessions then read and type like
any other."""

import os
import re
import subprocess

from harness import TIMEOUT, check

FINGERPRINT = r"host key fingerprint (SHA256:[A-Za-z0-9+/=]+)"


def fingerprint(host, since=0):
    """The host key fingerprint the console printed at start-up."""
    return host.wait_console(FINGERPRINT, since).group(1)


def known_hosts(ctx):
    return os.path.join(ctx.scratch, "known_hosts")


def openssh(ctx, host, user, password=None, pty=True, strict="accept-new", options=(), command=()):
    """ssh to the host's SSH port as `user`. With a password, sshpass types
    it at the prompt; without one, no password is offered at all. Nothing
    from the user's or the system's ssh configuration is read."""
    argv = ["sshpass", "-p", password] if password is not None else []
    argv += ["ssh", "-F", "/dev/null", "-p", str(host.ssh_port),
             "-o", "UserKnownHostsFile=" + known_hosts(ctx),
             "-o", "StrictHostKeyChecking=" + strict,
             # Known by one name whatever port a restart gave it.
             "-o", "HostKeyAlias=obrix-test-host",
             "-o", "PubkeyAuthentication=no",
             "-o", "ConnectTimeout=%d" % TIMEOUT,
             "-tt" if pty else "-T", *options, "-l", user, "127.0.0.1", *command]
    return argv


def plink(host, user, password, hostkey, pty=True):
    """plink to the host's SSH port, the host key named in advance (-batch:
    plink asks nothing)."""
    return ["plink", "-ssh", "-batch", "-P", str(host.ssh_port), "-l", user, "-pw", password,
            "-hostkey", hostkey, "-t" if pty else "-T", "127.0.0.1"]


def run(argv, timeout=TIMEOUT):
    """Runs a client to its end without a terminal; returns (exit code,
    everything it printed)."""
    out = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return out.returncode, (out.stdout + out.stderr).decode("latin-1")


def exit_code(session):
    """The client's exit code once the connection has closed."""
    check(session.closed(), "%s: the connection stayed open" % session.name)
    # A client may close its terminal a moment before it exits.
    return session.child.wait()


def logged_off(session, host, since):
    """After a log-off typed once the console was at `since`: the client
    ends as a shell's does (exit code 0), and the host ends the connection
    because the client closed it, not because it was cut off. Waiting for
    the host's word also keeps the next log-on of the user-id from racing
    the end of this one."""
    code = exit_code(session)
    check(code == 0, "%s: the client did not end cleanly after logging off (exit code %r); last output:\n%s"
          % (session.name, code, session.text()[-600:]))
    closed = host.wait_console(r"closed: logged off.*", since).group(0)
    check("did not close in time" not in closed, "%s: the host cut the client off: %s" % (session.name, closed))


def check_no_secret(host, *secrets):
    console = host.console()
    for secret in secrets:
        check(secret not in console, "the console shows a password")


def logged_on_lines(host, since=0):
    return re.findall(r"channel \d+: (.*) logged on", host.console()[since:])
