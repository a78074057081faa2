"""SSH callers who have not logged on cannot keep out a new caller. With no
limit per address and room for four callers not logged on, idle SSH
connections from 127.0.0.2 (OpenSSH clients waiting at their password
prompt, and bare connections that stop after their version) are opened
past that bound: each newcomer drops the oldest of them, so at most four
stay; a new caller from another address and one from the flood's own
address log on with their passwords. The SSH players who are logged on are
never dropped and their keys are answered throughout."""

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
DROPPED = r"closed: dropped to make room: not logged on"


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
        self.sock.sendall(b"SSH-2.0-idle\r\n")
        check(self.sock.recv(4096).startswith(b"SSH-2.0-"), "the host did not greet a bare SSH caller")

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
    host = ctx.start_host(channels=16, ssh=True, limits={"per_address": 0, "pre_logon": PRE_LOGON})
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
            check(eventually(lambda: sum(b.is_open() for b in bare) <= PRE_LOGON),
                  "more than %d callers not logged on stay open" % PRE_LOGON)
        # A client at its password prompt reads the terminal, not the
        # connection: it finds the connection gone when it sends.
        for s in waiting:
            s.line("not-the-password")
            check(s.closed(), "%s: an OpenSSH client at its password prompt was not dropped" % s.name)
            check("Permission denied" not in s.text(), "%s: its password was still checked" % s.name)
        host.wait_console(DROPPED, since)
        check(sum(b.is_open(wait=0.2) for b in bare) == PRE_LOGON,
              "the newest %d bare callers are not all still open" % PRE_LOGON)
        check(all(b.is_open() for b in bare[-PRE_LOGON:]), "one of the newest bare callers was dropped")

        # The bound is full of the flood's callers: a newcomer from another
        # address, then one from the flood's own, log on.
        outsider = logged_on(ctx, host, "Outsider", "127.0.0.3")
        check(not bare[-PRE_LOGON].is_open(wait=harness.TIMEOUT), "the outsider dropped none of the flood")
        bare.append(BareCaller(host))  # the bound full again
        neighbour = logged_on(ctx, host, "Neighbour", FLOOD)
        check(not bare[-PRE_LOGON].is_open(wait=harness.TIMEOUT), "the neighbour dropped none of the flood")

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
