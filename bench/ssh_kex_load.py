#!/usr/bin/env python3
"""What an SSH key exchange costs the host's loop, and what players' keys
feel while SSH clients loop one.

Starts `obrix-host serve` on a fresh data directory (limits across
connections off: every connection comes from loopback), pinned to one core.
Then:

1. for each key exchange named, COUNT OpenSSH clients one after another that
   ask for only that exchange, and the host's CPU time per connection (from
   /proc/PID/task/*/schedstat, before and after). Each client does the key
   exchange and is then refused a log-on (BatchMode: it offers no password),
   so a connection costs the exchange, the host key's signature and one
   refused authentication. A client the host refuses at the exchange is
   counted as refused;
2. with --flood KEX: FLOOD clients from the same address, each looping that
   exchange for SECONDS, while `load_client` (telnet, signed up, an unknown
   key at the main menu, one key per answer) measures players' keys; and
   the same window once without the flood, for the baseline.

  bench/ssh_kex_load.py --bin build/release/bin [--kex curve25519-sha256,...]
      [--count 20] [--flood curve25519-sha256] [--flood-clients 8]
      [--seconds 10] [--players 4] [--server-core 9] [--client-cores 10-13]

Everything is bounded: COUNT clients per exchange, SECONDS of flood.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from load_rounds import FIGURES, free_port, wait_listening  # noqa: E402

EVERY_KEX = ("curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
             "ecdh-sha2-nistp521,diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,"
             "diffie-hellman-group14-sha256")


def cpu_seconds(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e9


def ssh_once(args, port, kex):
    """One client that asks only for `kex`: 'refused' when the exchange
    found nothing in common, 'exchanged' when it went on to authentication."""
    cmd = ["taskset", "-c", args.client_cores, "ssh", "-F", "/dev/null", "-p", str(port),
           "-o", "KexAlgorithms=" + kex, "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
           "-o", "UserKnownHostsFile=/dev/null", "-o", "PubkeyAuthentication=no",
           "-o", "PreferredAuthentications=password", "-o", "ConnectTimeout=20",
           "-T", "-l", "kex-probe", "127.0.0.1", "true"]
    out = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    text = out.stdout + out.stderr
    if "no matching key exchange" in text:
        return "refused"
    if "Permission denied" in text:
        return "exchanged"
    return "other: " + text.strip()[:200]


def start_host(args):
    data = tempfile.mkdtemp(prefix="obrix-kex-")
    telnet, ssh = free_port(), free_port()
    cmd = ["taskset", "-c", args.server_core, os.path.join(args.bin, "obrix-host"), "serve", "--data", data,
           "--port", str(telnet), "--web-port", "0", "--ssh-port", str(ssh), "--channels", "64"]
    first = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_listening(telnet)
    first.send_signal(signal.SIGTERM)
    first.wait()
    config = os.path.join(data, "host.toml")
    with open(config) as f:
        text = f.read()
    for key in ("per_address", "failed_logons", "signups_per_hour"):
        text = re.sub(rf"(?m)^{key} = \d+", f"{key} = 0", text)
    with open(config, "w") as f:
        f.write(text)
    host = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_listening(telnet)
    wait_listening(ssh)
    return host, telnet, ssh, data


def players(args, telnet, pid):
    cmd = ["taskset", "-c", args.client_cores, os.path.join(args.bin, "load_client"), "--port", str(telnet),
           "--connections", str(args.players), "--seconds", str(args.seconds), "--host-pid", str(pid),
           "--sign-up", "--expect", "choice: ", "--key", "z", "--setup-seconds", "120"]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=args.seconds + 180)
    if out.returncode != 0:
        sys.exit(f"load_client failed:\n{out.stdout}{out.stderr}")
    figures = {}
    for name in ("keys_per_s", "p50", "p99", "p99.9"):
        m = FIGURES[name].search(out.stdout)
        figures[name] = float(m.group(1)) if m else float("nan")
    m = re.search(r"max (\d+)", out.stdout)
    figures["max"] = float(m.group(1)) if m else float("nan")
    return figures


def flood(args, ssh, kex, stop, counts):
    while not stop.is_set():
        outcome = ssh_once(args, ssh, kex)
        counts[outcome] = counts.get(outcome, 0) + 1


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--kex", default=EVERY_KEX)
    p.add_argument("--count", type=int, default=20)
    p.add_argument("--flood", default="")
    p.add_argument("--flood-clients", type=int, default=8)
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--players", type=int, default=4)
    p.add_argument("--server-core", default="9")
    p.add_argument("--client-cores", default="10-13")
    args = p.parse_args()

    host, telnet, ssh, data = start_host(args)
    try:
        print(f"host on core {args.server_core}, clients on {args.client_cores}")
        print("| key exchange | outcome | host CPU per connection |")
        print("|---|---|---|")
        for kex in args.kex.split(","):
            before = cpu_seconds(host.pid)
            outcomes = [ssh_once(args, ssh, kex) for _ in range(args.count)]
            spent = cpu_seconds(host.pid) - before
            shown = ", ".join(f"{o} {outcomes.count(o)}" for o in sorted(set(outcomes)))
            print(f"| {kex} | {shown} | {spent / args.count * 1000:.2f} ms |")
            sys.stdout.flush()
        if args.flood:
            quiet = players(args, telnet, host.pid)
            stop = threading.Event()
            counts = {}
            threads = [threading.Thread(target=flood, args=(args, ssh, args.flood, stop, counts))
                       for _ in range(args.flood_clients)]
            before = cpu_seconds(host.pid)
            for t in threads:
                t.start()
            time.sleep(1)  # the flood is under way before the players' window
            loaded = players(args, telnet, host.pid)
            stop.set()
            for t in threads:
                t.join()
            print(f"players: {args.players} telnet connections, one key per answer, {args.seconds:g} s; "
                  f"flood: {args.flood_clients} clients looping {args.flood} "
                  f"({counts}; host CPU {cpu_seconds(host.pid) - before:.1f} s)")
            print("| | keys/s | p50 | p99 | p99.9 | max |")
            print("|---|---|---|---|---|---|")
            for name, f in (("no flood", quiet), ("flood", loaded)):
                print(f"| {name} | {f['keys_per_s']:.0f} | {f['p50']:.0f} us | {f['p99']:.0f} us | "
                      f"{f['p99.9']:.0f} us | {f['max']:.0f} us |")
    finally:
        host.send_signal(signal.SIGTERM)
        host.wait()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
