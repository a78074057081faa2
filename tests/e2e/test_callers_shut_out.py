"""Callers who must not be shut out, against the real host on loopback.

- A crowd: 20 addresses hold idle telnet connections before log-on (and
  call again whenever they are dropped) while 32 callers from 32 more
  addresses arrive at once, each retrying a second after being refused as
  the web page does. No caller who has begun to log on is dropped; every
  one of them is on line within the test's minute.
- An owner among guessers: 25 addresses guess the owner's password twice
  each; the owner, from an address they have logged on from before, is in
  within seconds, and a caller from a fresh address with the right
  password is let in, never answered wrong.
- Behind a trusted proxy, one forwarded address holds no more than
  per_address sessions, whatever header lines come with it (a client's own
  Forwarded field is not read); metrics scrapes held open do not count
  against a caller of their address.
- A kicked session gives its user back at once: the same user logs on
  again elsewhere while the kicked client still holds its connection."""

import os
import socket
import subprocess
import threading
import time

import harness
import flows as f
import web
from harness import check
from test_accounts_owned import argon2id

BUSY = r"Too many callers are logging on just now; please try again in a moment\."
TOO_MANY = r"Too many connections from your address; please try again later\."
HELD = r"Too many failed log-ons lately; the answer will take a while\."


def write_accounts(host, accounts):
    path = host.path("accounts")
    with open(path + ".new", "w") as out:
        for userid, password in accounts.items():
            out.write("%s\t%s\n" % (userid, argon2id(password)))
    os.chmod(path + ".new", 0o600)
    os.rename(path + ".new", path)  # the host reads it again at its next use


def write_toml(ctx, name, text):
    data_dir = os.path.join(ctx.scratch, name)
    os.makedirs(data_dir, exist_ok=True)
    with open(os.path.join(data_dir, "host.toml"), "w") as out:
        out.write('modules = ["HALDRIM.MDF", "OBRIX.MDF"]\n' + text)


def crowd(ctx):
    holders_n, callers_n, patience = 20, 32, 60
    host = ctx.start_host(channels=64, data_name="crowd", limits={"pre_logon_quiet_seconds": 5})
    accounts = {"Caller%02d" % i: "pass-of-%02d" % i for i in range(callers_n)}
    write_accounts(host, accounts)
    stop = threading.Event()
    counts = {"holder_calls": 0, "refused": 0, "on_line": 0}
    failures = []
    lock = threading.Lock()

    def holder(n):
        # Says nothing; calls again as soon as it is closed.
        source = "127.0.1.%d" % n
        while not stop.is_set():
            try:
                sock = socket.create_connection(("127.0.0.1", host.port), timeout=1, source_address=(source, 0))
            except OSError:
                time.sleep(0.1)
                continue
            with lock:
                counts["holder_calls"] += 1
            try:
                while not stop.is_set():
                    try:
                        if sock.recv(4096) == b"":
                            break
                    except socket.timeout:
                        pass
            except OSError:
                pass
            sock.close()
            time.sleep(0.02)  # at once, as far as the host can tell; the machine is shared

    def caller(i):
        source = "127.0.2.%d" % (i + 1)
        userid = "Caller%02d" % i
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline:
            client = harness.RawClient(host.port, source)
            try:
                client.wait_for(harness.re.escape("User-id (or NEW to sign up): ") + "|" + BUSY + "|" + TOO_MANY)
            except harness.CheckFailed:
                client.close()
                with lock:
                    counts["refused"] += 1  # closed without a word: refused past those told
                time.sleep(1)
                continue
            if "User-id" not in client.text():
                client.close()
                with lock:
                    counts["refused"] += 1
                time.sleep(1)
                continue
            # Logging on from here: the host must not drop this caller.
            try:
                client.sock.sendall(userid.encode() + b"\r\n")
                client.wait_for(f.ASK_PASSWORD)
                client.sock.sendall(accounts[userid].encode() + b"\r\n")
                client.wait_for(f.HOST_MENU)
            except harness.CheckFailed as failure:
                with lock:
                    failures.append("%s was dropped while logging on: %s" % (userid, failure))
                client.close()
                return
            with lock:
                counts["on_line"] += 1
            stop.wait(patience)  # stays on line
            client.close()
            return
        with lock:
            failures.append("%s never got on in %d s" % (userid, patience))

    holders = [threading.Thread(target=holder, args=(n,)) for n in range(1, holders_n + 1)]
    for t in holders:
        t.start()
    time.sleep(1)  # the holders hold their places first
    started = time.monotonic()
    callers = [threading.Thread(target=caller, args=(i,)) for i in range(callers_n)]
    for t in callers:
        t.start()
    while time.monotonic() - started < patience + 5 and not failures:
        with lock:
            if counts["on_line"] == callers_n:
                break
        time.sleep(0.2)
    took = time.monotonic() - started
    stop.set()
    for t in callers + holders:
        t.join(timeout=harness.TIMEOUT)
    check(not failures, "; ".join(failures))
    check(counts["on_line"] == callers_n, "%d of %d callers got on" % (counts["on_line"], callers_n))
    console = host.console()
    print("crowd: %d callers on line in %.1f s; %d refusals they retried after; the holders called %d times, "
          "%d quiet ones dropped to make room" % (counts["on_line"], took, counts["refused"], counts["holder_calls"],
                                                   console.count("closed: dropped to make room")))


def owner_among_guessers(ctx):
    host = ctx.start_host(channels=64, data_name="guessed", limits={"pre_logon": 128})
    write_accounts(host, {"Target": "the-owners-own"})
    # The owner has logged on from 127.0.3.1 before.
    owner = harness.RawClient(host.port, "127.0.3.1")
    f_raw_log_on(owner, "Target", "the-owners-own")
    owner.close()

    stop = threading.Event()

    def guesser(n):
        client = harness.RawClient(host.port, "127.0.4.%d" % n)
        for i in range(2):
            if stop.is_set():
                break
            try:
                client.wait_for(f.ASK_USERID)
                client.data = b""
                client.sock.sendall(b"Target\r\n")
                client.wait_for(f.ASK_PASSWORD)
                client.sock.sendall(("guess-%d-%d" % (n, i)).encode() + b"\r\n")
                client.wait_for(f.WRONG_PASSWORD, timeout=120)
            except harness.CheckFailed:
                break
        client.close()

    guessers = [threading.Thread(target=guesser, args=(n,)) for n in range(1, 26)]
    for t in guessers:
        t.start()
    try:
        time.sleep(3)  # the guesses queue up
        again = harness.RawClient(host.port, "127.0.3.1")
        started = time.monotonic()
        f_raw_log_on(again, "Target", "the-owners-own")
        waited = time.monotonic() - started
        check(waited < 5, "the owner waited %.1f s among the guessers" % waited)
        again.close()
        # From a fresh address the right password is let in, never answered wrong.
        fresh = harness.RawClient(host.port, "127.0.5.1")
        fresh.wait_for(f.ASK_USERID)
        fresh.sock.sendall(b"Target\r\n")
        fresh.wait_for(f.ASK_PASSWORD)
        fresh.sock.sendall(b"the-owners-own\r\n")
        fresh.wait_for(f.HOST_MENU + "|" + f.WRONG_PASSWORD, timeout=90)
        check("Wrong user-id" not in fresh.text(), "the right password was answered wrong: %r" % fresh.text()[-300:])
        fresh.close()
        print("owner among 25 guessers: in after %.1f s" % waited)
    finally:
        stop.set()
        for t in guessers:
            t.join(timeout=150)


def f_raw_log_on(client, userid, password):
    client.wait_for(f.ASK_USERID)
    client.sock.sendall(userid.encode() + b"\r\n")
    client.wait_for(f.ASK_PASSWORD)
    client.sock.sendall(password.encode() + b"\r\n")
    client.wait_for(f.HOST_MENU)


def behind_a_proxy(ctx):
    metrics_port = harness.free_port()
    write_toml(ctx, "proxied", '[web]\ntrusted_proxies = ["127.0.0.1"]\n[limits]\nper_address = 8\npre_logon_start = 0\n'
               '[metrics]\nport = %d\n' % metrics_port)
    host = ctx.start_host(channels=24, data_name="proxied")
    host.wait_console(r"metrics on http://127\.0\.0\.1:%d/metrics" % metrics_port)
    xff = "X-Forwarded-For: 198.51.100.7"
    headers = [xff, "X-Forwarded-For: 203.0.113.9\r\n" + xff, "Forwarded: for=203.0.113.1\r\n" + xff,
               xff + "\r\nForwarded: for=203.0.113.2"]
    sessions = []
    for i in range(10):
        s = web.WebSession(host.web_port, "forwarded %d" % i, extra_header=headers[i % len(headers)])
        s.expect(r"User-id \(or NEW to sign up\): |" + TOO_MANY)
        sessions.append(s)
    on = [s for s in sessions if "User-id" in s.text()]
    check(len(on) == 8, "%d of 10 sessions of one forwarded address stayed open" % len(on))
    for s in sessions:
        if s not in on:
            check(s.closed(), "%s: a refused session stayed open" % s.name)
    other = web.WebSession(host.web_port, "another player", extra_header="X-Forwarded-For: 198.51.100.8")
    other.expect(r"User-id \(or NEW to sign up\): ")

    # Scrapes held open from 127.0.0.1 do not take a telnet caller's place.
    scrapes = [socket.create_connection(("127.0.0.1", metrics_port), timeout=harness.TIMEOUT) for _ in range(12)]
    time.sleep(0.3)
    caller = ctx.raw(host)
    caller.wait_for(f.ASK_USERID)
    for s in scrapes:
        s.close()
    for s in sessions + [other]:
        s.close()


def kicked(ctx):
    host = ctx.start_host(channels=4, data_name="kicked")
    write_accounts(host, {"Kicked": "kicked-pass"})
    first = ctx.raw(host)
    f_raw_log_on(first, "Kicked", "kicked-pass")
    out = subprocess.run([ctx.host_binary, "kick", "Kicked", "--data", host.data_dir],
                         capture_output=True, text=True, timeout=harness.TIMEOUT)
    check(out.returncode == 0, "kick: %r" % out.stderr)
    # The kicked client keeps its end open; its user logs on again at once.
    again = ctx.raw(host)
    started = time.monotonic()
    again.wait_for(f.ASK_USERID)
    again.sock.sendall(b"Kicked\r\n")
    again.wait_for(f.ASK_PASSWORD)
    again.sock.sendall(b"kicked-pass\r\n")
    again.wait_for(f.HOST_MENU + "|already logged on")
    check("already logged on" not in again.text(), "the kicked user could not log on again: %r" % again.text()[-200:])
    print("kicked: on line again after %.2f s" % (time.monotonic() - started))


def scenario(ctx):
    kicked(ctx)
    behind_a_proxy(ctx)
    owner_among_guessers(ctx)
    crowd(ctx)


if __name__ == "__main__":
    harness.run(scenario)
