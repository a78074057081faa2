"""Each listener's own address and port: --web-bind and --ssh-bind beside
--bind, host.toml's [telnet], [web] and [ssh] tables, the command line
winning over them; and a port that cannot be had, named by the setting it
came from, stops the start before anything is served or "listening" is
said."""

import os
import signal
import socket
import subprocess
import time

import harness
from harness import check


def listening_on():
    """Every (address, port) some socket listens on (IPv4, from /proc)."""
    found = set()
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if fields[3] != "0A":
                continue
            address, port = fields[1].split(":")
            octets = [str(int(address[i:i + 2], 16)) for i in (6, 4, 2, 0)]
            found.add((".".join(octets), int(port, 16)))
    return found


def free_ports(count):
    ports = set()
    while len(ports) < count:
        ports.add(harness.free_port())
    return sorted(ports)


def write_config(data_dir, tables):
    os.makedirs(data_dir, exist_ok=True)
    with open(os.path.join(data_dir, "host.toml"), "w") as f:
        f.write('modules = ["HALDRIM.MDF", "OBRIX.MDF"]\n' + tables)


def serve_until_listening(ctx, data_dir, args):
    """Starts serve, waits for its "listening" line; returns the process,
    the console so far and what listens then. The host is stopped by
    stop()."""
    log_path = data_dir + ".log"
    log = open(log_path, "wb")
    proc = subprocess.Popen([ctx.host_binary, "serve", "--data", data_dir, "--channels", "4"] + args,
                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + harness.TIMEOUT
    console = ""
    while "listening on" not in console:
        check(proc.poll() is None, "the host exited at start-up:\n%s" % console)
        check(time.monotonic() < deadline, "no listening line:\n%s" % console)
        time.sleep(0.05)
        with open(log_path, "rb") as f:
            console = f.read().decode("latin-1")
    seen = listening_on()
    proc.send_signal(signal.SIGTERM)
    check(proc.wait(timeout=harness.TIMEOUT) == 0, "the host did not stop cleanly")
    log.close()
    return console, seen


def per_listener_addresses(ctx):
    harness.retried(lambda n: flags_apart(ctx, n))
    harness.retried(lambda n: tables_apart(ctx, n))


def flags_apart(ctx, n):
    # Telnet and SSH on one address, the web terminal on another (as
    # behind a proxy on loopback).
    telnet, web, ssh = free_ports(3)
    console, seen = serve_until_listening(
        ctx, os.path.join(ctx.scratch, "flags%d" % n),
        ["--bind", "127.0.0.2", "--web-bind", "127.0.0.1", "--port", str(telnet),
         "--web-port", str(web), "--ssh-port", str(ssh)])
    for at in (("127.0.0.2", telnet), ("127.0.0.1", web), ("127.0.0.2", ssh)):
        check(at in seen, "nothing listened on %s port %d:\n%s" % (at + (console,)))
    for wrong in (("127.0.0.1", telnet), ("127.0.0.2", web), ("127.0.0.1", ssh)):
        check(wrong not in seen, "something listened on %s port %d" % wrong)
    check("the web terminal on http://127.0.0.1:%d/" % web in console, console)
    check("SSH on 127.0.0.2 port %d" % ssh in console, console)
    check("listening on 127.0.0.2 port %d" % telnet in console, console)



def tables_apart(ctx, n):
    # host.toml's tables, and an option given on the command line over them.
    telnet, web, ssh_table, ssh_flag = free_ports(4)
    data_dir = os.path.join(ctx.scratch, "tables%d" % n)
    write_config(data_dir, '[telnet]\nport = %d\nbind = "127.0.0.2"\n[web]\nport = %d\n'
                 '[ssh]\nport = %d\nbind = "127.0.0.2"\n' % (telnet, web, ssh_table))
    console, seen = serve_until_listening(ctx, data_dir, ["--ssh-port", str(ssh_flag)])
    for at in (("127.0.0.2", telnet), ("127.0.0.1", web), ("127.0.0.2", ssh_flag)):
        check(at in seen, "nothing listened on %s port %d:\n%s" % (at + (console,)))
    check(("127.0.0.2", ssh_table) not in seen, "SSH listened on host.toml's port, not --ssh-port's")


def taken_ports(ctx):
    # Each listener's port taken in turn, set on the command line or in
    # host.toml; and an address this machine does not have.
    cases = [  # the listener whose port is taken; host.toml's tables; more options; the line
        ("telnet", "", [], "--port {p}: address already in use"),
        ("web", "", [], "--web-port {p}: address already in use"),
        ("ssh", "", [], "--ssh-port {p}: address already in use"),
        ("ssh", "[ssh]\nport = {p}\n", [], "host.toml [ssh] port {p}: address already in use"),
        ("telnet", "[telnet]\nport = {p}\n", [], "host.toml [telnet] port {p}: address already in use"),
        (None, "", ["--web-bind", "192.0.2.1"], "--web-bind 192.0.2.1: cannot assign requested address"),
    ]
    for n, case in enumerate(cases):
        harness.retried(lambda attempt: taken_port(ctx, "taken%d-%d" % (n, attempt), *case))


def taken_port(ctx, name, taken, table, more, message):
    options = {"telnet": "--port", "web": "--web-port", "ssh": "--ssh-port"}
    ports = dict(zip(("telnet", "web", "ssh"), free_ports(3)))
    blocker = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        p = ports[taken] if taken else 0
        if taken:
            blocker.bind(("127.0.0.1", p))
            blocker.listen()
        message = message.format(p=p)
        data_dir = os.path.join(ctx.scratch, name)
        write_config(data_dir, table.format(p=p))
        command = [ctx.host_binary, "serve", "--data", data_dir, "--bind", "127.0.0.1"] + more
        for kind, option in options.items():
            if not (table and kind == taken):  # that port from host.toml alone
                command += [option, str(ports[kind])]
        run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=harness.TIMEOUT)
        console = (run.stdout + run.stderr).decode("latin-1")
        check(run.returncode != 0, "%s: exit status 0\n%s" % (message, console))
        check(message in console, "%s: not said:\n%s" % (message, console))
        for line in ("listening", "the web terminal on", "SSH on"):
            check(line not in console, "%s: the console says %r all the same:\n%s" % (message, line, console))
    finally:
        blocker.close()


def scenario(ctx):
    per_listener_addresses(ctx)
    taken_ports(ctx)


if __name__ == "__main__":
    harness.run(scenario)
