#!/usr/bin/env python3
"""Rounds of the loopback load against the host and the bare echo server.

Starts `obrix-host serve` on a fresh data directory (its limits across
connections turned off: every connection comes from loopback) and
`echo_server`, each pinned to one core, and runs `load_client` against them
in alternating rounds at each connection count. Prints, per count, the
medians of the rounds: server CPU per key, keys per second and latency
percentiles, and the host's figures as ratios of the echo server's.

  bench/load_rounds.py --bin build/release/bin [--mode menu|visit|visit-fast|ssh]
      [--before-bin OTHER/build/release/bin]
      [--connections 16,64,128,256] [--rounds 5] [--seconds 4]
      [--server-core 2] [--client-cores 4-6] [--threads 3]
      [--memory-minutes M] [--memory-rounds R] [--channels 256] [--web]

The modes (MODES below; a new stream is one more entry there):
  menu        each connection signs up and presses the main menu's "z"
  visit       whole Glimmerwell visits with the midnight event every 250 ms:
              most entries are turned-away re-entries (the default mix)
  visit-fast  whole visits with the midnight event every 5 ms: nearly every
              entry admitted
  ssh         menu keys over SSH (ssh_load_client) against the same host's
              menu keys over telnet, instead of the host against the echo
              server

With --before-bin a second host, built from the code before a change, runs
beside the first on its own data directory, pinned to the same core, and
takes its rounds in turn with the host and the echo server: the before and
after figures of one run, on the same machine at the same time.

With --web the rounds compare the host over its web terminal (each key one
WebSocket message, as the page sends it) with the same host over telnet,
instead of the host with the echo server; with --before-bin as well, the
other host's web terminal takes its rounds in turn between the two.

With --memory-minutes, after the rounds one more window of M minutes runs
at the largest connection count, and the host's resident size is printed
every 15 seconds of it, to show whether memory stays flat under load.

With --memory-rounds R, only the measured side (web, ssh or the host) runs,
R rounds at the largest connection count, each its own fresh sessions, and
the host's resident size is printed under load and after each round, to
show that closed sessions give their memory back. Every round after the
first logs on the users the first round signed up (telnet, web and SSH
alike), so the account list stays the same size.
"""
import argparse
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.1)
    sys.exit(f"nothing listens on port {port}")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


FIGURES = {
    "keys_per_s": re.compile(r"key presses, (\d+) per second"),
    "p50": re.compile(r"p50 (\d+)"),
    "p99": re.compile(r"p99 (\d+)"),
    "p99.9": re.compile(r"p99\.9 (\d+)"),
    "cpu_us": re.compile(r"([\d.]+) us per key"),
    "server_core": re.compile(r"(\d+)% of one core"),
}


# Each mode: the load_client options of the host's side (the echo server
# always gets plain keys).
MODES = {
    "menu": ["--sign-up", "--expect", "choice: ", "--key", "z"],
    "visit": ["--visit", "--midnight-ms", "250"],
    "visit-fast": ["--visit", "--midnight-ms", "5"],
    "ssh": [],  # ssh_load_client signs up and presses "z" by itself
}


def run_client(args, port, pid, connections, visit, over=None, users=None):
    """over: None (telnet or the echo server), "web" or "ssh". users: (run id,
    whether to log on the users a first round of that run signed up)."""
    client = "ssh_load_client" if over == "ssh" else "load_client"
    cmd = ["taskset", "-c", args.client_cores, os.path.join(args.bin, client), "--port", str(port),
           "--connections", str(connections), "--threads", str(args.threads), "--seconds", str(args.seconds),
           "--host-pid", str(pid)]
    if over == "web":
        cmd += ["--web"]
    if over == "ssh":
        if users is not None:
            run_id, log_on = users
            cmd += ["--run-id", run_id] + (["--log-on"] if log_on else [])
    else:
        cmd += ["--setup-seconds", "300"]
        if visit or args.host_mode:
            # Against SSH, telnet's side presses the same menu key.
            cmd += MODES["menu" if args.mode == "ssh" else args.mode]
        if users is not None and "--sign-up" in cmd:
            run_id, log_on = users
            cmd += ["--run-id", run_id]
            if log_on:
                cmd = [a for a in cmd if a != "--sign-up"] + ["--log-on"]
    client = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # The server's memory while every connection is logged on and busy: the
    # last sample before the client ends falls in the load window (the
    # set-up's password hashing, which takes memory of its own, is over).
    last = 0
    samples = []  # (seconds since the client started, RSS KiB)
    started = time.time()
    while client.poll() is None:
        time.sleep(0.2)
        if client.poll() is None:
            last = rss_kib(pid)
            if not samples or time.time() - started - samples[-1][0] >= 15:
                samples.append((time.time() - started, last))
    stdout, stderr = client.communicate()
    if client.returncode != 0:
        sys.exit(f"load_client failed:\n{stdout}{stderr}")
    out = argparse.Namespace(stdout=stdout)
    figures = {}
    for name, pattern in FIGURES.items():
        m = pattern.search(out.stdout)
        if not m:
            sys.exit(f"no {name} in:\n{out.stdout}")
        figures[name] = float(m.group(1))
    figures["rss_kib"] = last
    figures["samples"] = samples
    return figures


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--mode", choices=list(MODES), default="menu")
    p.add_argument("--before-bin", help="a host built from the code before a change, run beside --bin's")
    p.add_argument("--connections", default="16,64,128,256")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--seconds", type=float, default=4)
    p.add_argument("--server-core", default="2")
    p.add_argument("--client-cores", default="4-6")
    p.add_argument("--threads", type=int, default=3)
    p.add_argument("--memory-minutes", type=float, default=0)
    p.add_argument("--memory-rounds", type=int, default=0)
    p.add_argument("--channels", type=int, default=256, help="the host's --channels")
    p.add_argument("--web", action="store_true", help="the host over the web terminal against it over telnet")
    args = p.parse_args()
    counts = [int(c) for c in args.connections.split(",")]

    datas = []

    def start_host(bin_dir, web_port, ssh_port=0):
        """Starts a host of bin_dir on a fresh data directory: (process, port)."""
        data = tempfile.mkdtemp(prefix="obrix-load-")
        datas.append(data)
        port = free_port()
        cmd = ["taskset", "-c", args.server_core, os.path.join(bin_dir, "obrix-host"), "serve", "--data", data,
               "--port", str(port), "--web-port", str(web_port) if web_port else "0",
               "--ssh-port", str(ssh_port) if ssh_port else "0",
               "--channels", str(args.channels)]
        # A first start writes the data directory's defaults; then the limits
        # across connections go off.
        first = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_listening(port)
        first.send_signal(signal.SIGTERM)
        first.wait()
        config = os.path.join(data, "host.toml")
        with open(config) as f:
            text = f.read()
        for key in ("per_address", "failed_logons", "signups_per_hour"):
            text = re.sub(rf"(?m)^{key} = \d+", f"{key} = 0", text)
        # Every connection signs up at once: none is dropped for not being
        # logged on yet.
        text = re.sub(r"(?m)^\[limits\]$", "[limits]\npre_logon = 0", text)
        with open(config, "w") as f:
            f.write(text)
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        servers.append(proc)
        wait_listening(port)
        return proc, port

    servers = []
    try:
        ssh = args.mode == "ssh"
        web_port = free_port() if args.web else 0
        ssh_port = free_port() if ssh else 0
        host, host_port = start_host(args.bin, web_port, ssh_port)
        host_pid = host.pid  # taskset runs the host in its own place
        visit = args.mode not in ("menu", "ssh")
        # The side measured and the ones it is held against, each as
        # (name, port, pid, against the host, visits, over what); the
        # ratios are of each side to the last.
        if ssh:
            wait_listening(ssh_port)
            sides = [("ssh", ssh_port, host_pid, True, False, "ssh"),
                     ("telnet", host_port, host_pid, True, False, None)]
        elif args.web:
            wait_listening(web_port)
            sides = [("web", web_port, host_pid, True, visit, "web")]
            if args.before_bin:
                before_web_port = free_port()
                before, _ = start_host(args.before_bin, before_web_port)
                wait_listening(before_web_port)
                sides.append(("before web", before_web_port, before.pid, True, visit, "web"))
            sides.append(("telnet", host_port, host_pid, True, visit, None))
        else:
            sides = [("host", host_port, host_pid, True, visit, None)]
            if args.before_bin:
                before, before_port = start_host(args.before_bin, 0)
                sides.append(("before", before_port, before.pid, True, visit, None))
            echo_port = free_port()
            echo = subprocess.Popen(["taskset", "-c", args.server_core, os.path.join(args.bin, "echo_server"),
                                     "--port", str(echo_port)], stdout=subprocess.DEVNULL)
            servers.append(echo)
            wait_listening(echo_port)
            sides.append(("echo", echo_port, echo.pid, False, False, None))
        first, second = sides[0][0], sides[-1][0]
        idle_rss = rss_kib(host_pid)
        print(f"host --channels {args.channels}; mode {args.mode} ({' '.join(MODES[args.mode])}); sides "
              f"{', '.join(name for name, *_ in sides)}; {args.rounds} rounds of {args.seconds:g} s; server on core {args.server_core}, "
              f"client on {args.client_cores} with {args.threads} threads; host idle RSS {idle_rss} KiB")
        if args.memory_rounds > 0:
            n = max(counts)
            name, port, pid, host_mode, side_visit, over = sides[0]
            print(f"| round | {name} sessions | RSS under load KiB | KiB per session | RSS after KiB |")
            print("|---|---|---|---|---|")
            # The same users round after round (signed up in the first, logged
            # on after), so that the account list does not grow with the rounds.
            run_id = f"{random.randrange(10**6):06}"
            for r in range(args.memory_rounds):
                f = run_client(argparse.Namespace(**vars(args), host_mode=host_mode), port, pid, n, side_visit, over,
                               users=(run_id, r > 0))
                time.sleep(1)  # the last sessions are dropped on the loop's next turn
                print(f"| {r + 1} | {n} | {f['rss_kib']} | {(f['rss_kib'] - idle_rss) / n:.1f} | {rss_kib(pid)} |")
                sys.stdout.flush()
            return
        print("| connections | server | CPU us/key | keys/s | p50 us | p99 us | p99.9 us |")
        print("|---|---|---|---|---|---|---|")
        for n in counts:
            rounds = {name: [] for name, *_ in sides}
            for _ in range(args.rounds):
                for name, port, pid, host_mode, side_visit, over in sides:
                    rounds[name].append(run_client(argparse.Namespace(**vars(args), host_mode=host_mode), port, pid,
                                                   n, side_visit, over))
            med = {k: {f: statistics.median(r[f] for r in v) for f in list(FIGURES) + ["rss_kib"]}
                   for k, v in rounds.items()}
            for k, *_ in sides:
                m = med[k]
                print(f"| {n} | {k} | {m['cpu_us']:.2f} | {m['keys_per_s']:.0f} | {m['p50']:.0f} | "
                      f"{m['p99']:.0f} | {m['p99.9']:.0f} |")
            e = med[second]
            for k, *_ in sides[:-1]:
                h = med[k]
                print(f"| {n} | {k}/{second} | {h['cpu_us'] / e['cpu_us']:.2f} | "
                      f"{h['keys_per_s'] / e['keys_per_s']:.2f} | {h['p50'] / e['p50']:.2f} | "
                      f"{h['p99'] / e['p99']:.2f} | {h['p99.9'] / e['p99.9']:.2f} |")
            # Every round's p99 of the first side: a median can hide the
            # rounds that went over.
            print(f"| {n} | {first} p99 of each round | " +
                  ", ".join(f"{r['p99']:.0f}" for r in rounds[first]) + " | | | | |")
            h = med[first]
            print(f"| {n} | host memory | {(h['rss_kib'] - idle_rss) / n:.1f} KiB per connection "
                  f"(RSS under load {h['rss_kib']:.0f} KiB) | | | | |")
            sys.stdout.flush()
        print(f"host RSS after the load: {rss_kib(host_pid)} KiB (idle {idle_rss} KiB)")
        if args.memory_minutes > 0:
            n = max(counts)
            _, port, _, _, _, over = sides[0]
            long = argparse.Namespace(**{**vars(args), "seconds": args.memory_minutes * 60}, host_mode=True)
            f = run_client(long, port, host_pid, n, visit, over)
            print(f"memory over {args.memory_minutes:g} minutes at {n} connections "
                  f"({f['keys_per_s']:.0f} keys/s; the first samples fall in the set-up):")
            print("| seconds | host RSS KiB | KiB per connection beyond idle |")
            print("|---|---|---|")
            for at, kib in f["samples"]:
                print(f"| {at:.0f} | {kib} | {(kib - idle_rss) / n:.1f} |")
            print(f"host RSS after the long load: {rss_kib(host_pid)} KiB")
    finally:
        for proc in servers:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        for data in datas:
            shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
