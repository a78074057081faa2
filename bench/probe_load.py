#!/usr/bin/env python3
"""Players' keys while callers probe the sign-up prompt for taken user-ids.

Starts `obrix-host serve` as bench/ssh_kex_load.py does (limits across
connections off), gives it an accounts file of ACCOUNTS deleted accounts
(each keeps its user-id taken, and needs no hash), then runs PROBERS telnet
connections from the same address, each answering NEW and then naming taken
user-ids one after another as fast as the answers come, while `load_client`
(telnet, signed up, an unknown key at the main menu, one key per answer)
measures players' keys; and the same window once without the probers.

  bench/probe_load.py --bin build/release/bin [--accounts 20000] [--probers 4]
      [--seconds 10] [--players 4] [--server-core 9] [--client-cores 10-13]

Bounded: SECONDS of probing.
"""
import argparse
import os
import signal
import shutil
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ssh_kex_load import cpu_seconds, players, start_host  # noqa: E402

CHOOSE = b"Choose a user-id"


def read_until(sock, text, buffer):
    while text not in buffer:
        got = sock.recv(65536)
        if not got:
            raise ConnectionError("closed")
        buffer += got
    return buffer[buffer.index(text) + len(text):]


def probe(port, accounts, stop, counts, index):
    with socket.create_connection(("127.0.0.1", port), timeout=60) as sock:
        rest = read_until(sock, b"User-id", b"")
        sock.sendall(b"new\r\n")
        rest = read_until(sock, CHOOSE, rest)
        answers = 0
        while not stop.is_set():
            sock.sendall(b"Member %06d\r\n" % ((index * 7919 + answers) % accounts))
            try:
                rest = read_until(sock, CHOOSE, rest)
            except (socket.timeout, ConnectionError):
                break
            answers += 1
        counts[index] = answers


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--accounts", type=int, default=20000)
    p.add_argument("--probers", type=int, default=4)
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--players", type=int, default=4)
    p.add_argument("--server-core", default="9")
    p.add_argument("--client-cores", default="10-13")
    args = p.parse_args()

    host, telnet, _, data = start_host(args)
    try:
        path = os.path.join(data, "accounts")
        with open(path + ".new", "w") as f:
            for i in range(args.accounts):
                f.write("Member %06d\t!retired\n" % i)
        os.chmod(path + ".new", 0o600)
        os.rename(path + ".new", path)
        quiet = players(args, telnet, host.pid)
        stop = threading.Event()
        counts = {}
        threads = [threading.Thread(target=probe, args=(telnet, args.accounts, stop, counts, i))
                   for i in range(args.probers)]
        before = cpu_seconds(host.pid)
        started = time.time()
        for t in threads:
            t.start()
        time.sleep(1)  # the probing is under way before the players' window
        loaded = players(args, telnet, host.pid)
        stop.set()
        for t in threads:
            t.join(timeout=90)
        spent = time.time() - started
        answers = sum(counts.values())
        print(f"{args.accounts} accounts; players: {args.players} telnet connections, one key per answer, "
              f"{args.seconds:g} s; probers: {args.probers} connections, {answers} \"taken\" answers in "
              f"{spent:.1f} s ({answers / spent:.1f} a second); host CPU {cpu_seconds(host.pid) - before:.1f} s")
        print("| | keys/s | p50 | p99 | p99.9 | max |")
        print("|---|---|---|---|---|---|")
        for name, f in (("no probing", quiet), ("probing", loaded)):
            print(f"| {name} | {f['keys_per_s']:.0f} | {f['p50']:.0f} us | {f['p99']:.0f} us | "
                  f"{f['p99.9']:.0f} us | {f['max']:.0f} us |")
    finally:
        host.send_signal(signal.SIGTERM)
        host.wait()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
