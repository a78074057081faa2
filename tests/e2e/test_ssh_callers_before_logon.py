"""SSH callers who have not logged on cannot keep out a new caller, and a
caller who has begun to log on is never dropped for one. With no limit per
address and room for four callers not logged on, two OpenSSH clients wait
at their password prompt and bare connections that stop after their
version come from 127.0.0.2 past that bound: the newcomers are refused
while no one has been silent long enough to make room, the clients at
their prompt keep their place and their passwords are checked, and once
the bare callers have been silent for pre_logon_quiet_seconds a new caller
from another address and one from the flood's own address each take the
place of one and log on. The SSH players who are logged on are never
dropped and their keys are answered throughout."""

import re
import socket
import time

import harness
import flows as f
import ssh_clients as ssh
from harness import check
from test_accounts_owned import argon2id

PRE_LOGON = 4
FLOOD = "127.0.0.2"
ACCOUNTS = {"Keeper": "kept-on-1", "Outsider": "from-elsewhere", "Neighbour": "same-address"}
DROPPED = "closed: dropped to make room: not logged on"
REFUSED = r"refused: too many callers are logging on"
QUIET = 3  # seconds


def write_accounts(host):
    path = host.path("accounts")
    with open(path + ".new", "w") as out:
        for userid, password in ACCOUNTS.items():
            out.write("%s\t%s\n" % (userid, argon2id(password)))
    harness.os.chmod(path + ".new", 0o600)
    harness.os.rename(path + ".new", path)  # the host reads it again at its next use


def logged_on(ctx, host, userid, source):
    s = ctx.spawn(ssh.openssh(ctx, host, userid, ACCOUNTS[userid], options=["-b", source]), userid)
    s.expect(f.HOST_MENU)
    return s


def eventually(condition):
    """Whether condition() comes true within the test's patience."""
    deadline = time.monotonic() + harness.TIMEOUT
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def answers(player):
    player.key("z")
    player.expect(f.HOST_MENU)


class BareCaller:
    """An SSH connection that sends its version and then nothing."""

    def __init__(self, host):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.settimeout(harness.TIMEOUT)
        self.sock.bind((FLOOD, 0))
        self.sock.connect(("127.0.0.1", host.ssh_port))
        try:
            self.sock.sendall(b"SSH-2.0-idle\r\n")
            greeting = self.sock.recv(4096)
        except OSError:
            greeting = b""
        # A caller refused once the host has told enough of them is closed
        # without a word.
        check(greeting == b"" or greeting.startswith(b"SSH-2.0-"), "the host greeted a bare caller oddly: %r" % greeting)

    def is_open(self, wait=0.0):
        """False once the host has closed the connection (within `wait`)."""
        self.sock.settimeout(wait or 0.001)
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return False
        except socket.timeout:
            return True
        except OSError:
            return False

    def close(self):
        self.sock.close()


def scenario(ctx):
    host = ctx.start_host(channels=16, ssh=True,
                          limits={"per_address": 0, "pre_logon": PRE_LOGON, "pre_logon_start": 0,
                                  "pre_logon_quiet_seconds": QUIET})
    write_accounts(host)
    keeper = logged_on(ctx, host, "Keeper", "127.0.0.1")

    # The oldest callers are OpenSSH clients at their password prompt.
    waiting = []
    for i in range(2):
        s = ctx.spawn(ssh.openssh(ctx, host, "Keeper", options=["-b", FLOOD]), "waiting %d" % i)
        s.expect(r"(?i)password:")
        waiting.append(s)
    bare = []
    try:
        since = host.mark()
        for i in range(3 * PRE_LOGON):
            bare.append(BareCaller(host))
            answers(keeper)
        # Two of the bare callers fill the bound; the others are refused
        # and closed, and no one is dropped to make room for them.
        check(eventually(lambda: sum(b.is_open() for b in bare) == PRE_LOGON - len(waiting)),
              "not just the first bare callers stay open")
        check(all(b.is_open() for b in bare[:PRE_LOGON - len(waiting)]), "one of the first bare callers was dropped")
        host.wait_console(REFUSED, since)
        check(DROPPED not in host.console()[since:], "a caller was dropped for a newcomer")
        # The clients at their password prompt kept their place: the
        # password they type now is checked.
        for s in waiting:
            s.line("not-the-password")
            s.expect(r"Permission denied|[Pp]assword:")
            check(not s.closed(timeout=0.5), "%s: an OpenSSH client at its password prompt was dropped" % s.name)

        # Once the bare callers have been silent long enough, a newcomer
        # from another address, then one from the flood's own, take their
        # places and log on.
        time.sleep(QUIET + 0.5)
        outsider = logged_on(ctx, host, "Outsider", "127.0.0.3")
        host.wait_console(DROPPED, since)
        bare.append(BareCaller(host))
        time.sleep(QUIET + 0.5)
        neighbour = logged_on(ctx, host, "Neighbour", FLOOD)
        for s in waiting:
            check(not s.closed(timeout=0.2), "%s: an OpenSSH client at its password prompt was dropped" % s.name)

        # More of the flood: no logged-on player is dropped.
        for i in range(2 * PRE_LOGON):
            bare.append(BareCaller(host))
        for player in (keeper, outsider, neighbour):
            answers(player)
        console = host.console()
        for userid in ACCOUNTS:
            on = re.search(r"channel (\d+): %s logged on" % userid, console)
            check(on, "the console does not show %s logged on" % userid)
            check(not re.search(r"channel %s: closed" % on.group(1), console[on.end():]),
                  "%s was closed during the flood" % userid)
    finally:
        for b in bare:
            b.close()


if __name__ == "__main__":
    harness.run(scenario)
