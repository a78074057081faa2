"""Floods before log-on must not hold the loop that serves the players.
With 20,000 accounts, callers that name taken user-ids at the sign-up prompt
as fast as the answers come get slowed answers and are named on the console;
SSH clients that loop key exchanges, asking for the costliest one first, get
a cheap one. Meanwhile a logged-on player presses a key every 0.2 s, and each
is answered within a second (a generous bound: the latency figures come from
bench/probe_load.py and bench/ssh_kex_load.py)."""

import os
import subprocess
import threading
import time

import harness
import flows as f
import ssh_clients as ssh
from harness import check
from test_accounts_owned import argon2id

ACCOUNTS = 20000
USERID = "Watcher"
PASSWORD = "watch-pass"
FLOOD_SECONDS = 6
CHOOSE = b"Choose a user-id"


def watch(player, stop):
    """Presses a key at the main menu every 0.2 s until `stop`; the longest
    wait for an answer."""
    longest = 0.0
    while not stop.is_set():
        started = time.monotonic()
        player.key("z")
        player.expect(f.HOST_MENU, timeout=1.0)
        longest = max(longest, time.monotonic() - started)
        time.sleep(0.2)
    return longest


def flood(player, attackers):
    """Runs the attackers (functions of a stop event) beside the player's
    keys for FLOOD_SECONDS; the player's longest wait."""
    stop = threading.Event()
    threads = [threading.Thread(target=a, args=(stop,)) for a in attackers]
    for t in threads:
        t.start()
    try:
        time.sleep(0.5)  # under way before the player watches
        deadline = threading.Timer(FLOOD_SECONDS, stop.set)
        deadline.start()
        return watch(player, stop)
    finally:
        stop.set()
        for t in threads:
            t.join(timeout=60)


def prober(ctx, host, counts, index):
    def run(stop):
        client = ctx.raw(host)
        client.sock.settimeout(45)  # the longest wait of a "taken" answer is 30 s
        client.sock.sendall(b"new\r\n")
        seen = 0

        def answered():
            nonlocal seen
            while client.data.count(CHOOSE) <= seen:
                chunk = client.sock.recv(65536)
                if not chunk:
                    return False
                client.data += chunk
            seen = client.data.count(CHOOSE)
            return True

        if not answered():
            return
        while not stop.is_set():
            client.sock.sendall(b"Member %06d\r\n" % ((index * 7919 + counts[index]) % ACCOUNTS))
            if not answered():
                return
            counts[index] += 1
    return run


def probes(ctx, host, player):
    path = host.path("accounts")
    with open(path + ".new", "w") as out:
        for i in range(ACCOUNTS):
            out.write("Member %06d\t!retired\n" % i)
        out.write("%s\t%s\n" % (USERID, argon2id(PASSWORD)))
    os.chmod(path + ".new", 0o600)
    os.rename(path + ".new", path)  # the host reads it again at its next use
    f.log_on(player, USERID, PASSWORD)

    since = host.mark()
    counts = [0] * 4
    longest = flood(player, [prober(ctx, host, counts, i) for i in range(len(counts))])
    check(longest < 1.0, "a key waited %.2f s while user-ids were probed" % longest)
    # Three at once on each connection, then a second, two, four...: no more
    # than five each in the flood's seconds, where thousands came before.
    check(0 < sum(counts) <= 5 * len(counts), "the probers had %r \"taken\" answers" % counts)
    host.wait_console(r"user-ids probed from 127\.0\.0\.1: \d+ taken on this connection", since)


def key_exchanges(ctx, host, player):
    # What an attacker asks for: the costliest exchange first. The host
    # takes the first of the client's that it offers.
    asked = "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,ecdh-sha2-nistp521,curve25519-sha256"
    argv = ssh.openssh(ctx, host, "kex-flood", pty=False,
                       options=["-o", "KexAlgorithms=" + asked, "-o", "BatchMode=yes", "-v"])
    done = []

    def looper(stop):
        while not stop.is_set():
            out = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=harness.TIMEOUT)
            done.append(out.stderr.decode("latin-1"))

    longest = flood(player, [looper] * 8)
    check(longest < 1.0, "a key waited %.2f s while SSH clients looped key exchanges" % longest)
    check(len(done) >= 8, "only %d SSH connections were made" % len(done))
    for text in done[:3]:
        check("kex: algorithm: curve25519-sha256" in text and "Permission denied" in text,
              "an SSH client did not get the cheap key exchange: %s" % text[-800:])


def scenario(ctx):
    # The limits across connections (and the random refusals before log-on)
    # would stop one address's floods long before the loop felt them; here
    # the loop itself is what is tested.
    host = ctx.start_host(channels=16, ssh=True,
                          limits={"per_address": 0, "failed_logons": 0, "signups_per_hour": 0,
                                  "pre_logon_start": 0})
    player = ctx.connect(host, "player")
    probes(ctx, host, player)
    key_exchanges(ctx, host, player)


if __name__ == "__main__":
    harness.run(scenario)
