"""Shared pieces of the end-to-end tests.

Each test starts the real `obrix-host serve` on a free loopback port with a
fresh data directory, talks to it through the real `telnet` client (pexpect)
or raw sockets, and always stops the host and removes the directory, also
when a check fails. Run a test as a script:

    /usr/bin/python3 tests/e2e/test_visit.py --host-binary build/default/bin/obrix-host
"""

import argparse
import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

import pexpect

TIMEOUT = 20  # seconds for any one expected answer; generous for ASan builds

_ANSI = re.compile(r"\x1b\[[0-9;?]*[ -/]*[@-~]")


def plain(raw):
    """The text a user reads: ANSI sequences removed, CR LF as one new line."""
    text = _ANSI.sub("", raw)
    return text.replace("\r\n", "\n").replace("\r", "").replace("\x00", "")


def free_port():
    """A loopback port that nothing listens on right now. Another test may
    take it before the host binds it: start the host through retried()."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def retried(attempt, tries=3):
    """Runs attempt(n), n counting from 0, up to `tries` times: a free port
    that another test took between being found and being bound makes a
    start fail for nothing ("address already in use" in the failure, whose
    message must carry the console). Any other failure is raised at once."""
    for n in range(tries):
        try:
            return attempt(n)
        except CheckFailed as failure:
            if n == tries - 1 or "address already in use" not in str(failure):
                raise


_SAYS_LISTENING = re.compile(r"^(\[[0-9:]+\] )?listening on ", re.M)


def _listening(port):
    """True when some socket listens on 127.0.0.1:port (read from /proc, so
    no probe connection takes a channel)."""
    want = "0100007F:%04X" % port
    try:
        with open("/proc/net/tcp") as f:
            next(f)
            for line in f:
                fields = line.split()
                if fields[1] == want and fields[3] == "0A":
                    return True
    except OSError:
        pass
    return False


class CheckFailed(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


class Host:
    """One `obrix-host serve` process on its own data directory and port."""

    def __init__(self, binary, data_dir, channels=8, console_pipe=False, ssh=False, nofile=None):
        self.binary = binary
        # The host's limit of open descriptors (soft and hard), or the test's.
        self.nofile = nofile
        self.data_dir = data_dir
        self.channels = channels
        # SSH on a free port of its own, or turned off.
        self.ssh = ssh
        self.ssh_port = None
        # The console goes into a pipe that the test reads from or closes
        # (close_console) instead of into a file.
        self.console_pipe = console_pipe
        self.port = None
        self.web_port = None
        self.proc = None
        self.log_path = os.path.join(os.path.dirname(data_dir), "console.log")
        self._log = None

    def start(self, same_ports=False):
        """Starts the host (again, after stop(): on new ports, or on the same
        ones with same_ports; the console written afresh). A port that
        another test took between being found free and being bound is tried
        again with new ones."""
        if same_ports:
            return self._start(same_ports=True)
        return retried(lambda n: self._start())

    def _start(self, same_ports=False):
        if not same_ports:
            ports = []
            while len(ports) < 3:
                port = free_port()
                if port not in ports:
                    ports.append(port)
            self.port, self.web_port, ssh_port = ports
            self.ssh_port = ssh_port if self.ssh else None
        if not self.console_pipe:
            if self._log:
                self._log.close()
            self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            [self.binary, "serve", "--data", self.data_dir, "--bind", "127.0.0.1",
             "--port", str(self.port), "--web-port", str(self.web_port),
             "--ssh-port", str(self.ssh_port or 0),
             "--channels", str(self.channels)],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE if self.console_pipe else self._log,
            stderr=subprocess.STDOUT,
            preexec_fn=self._limit_descriptors if self.nofile else None)
        deadline = time.monotonic() + TIMEOUT
        # Ports take calls once bound, before the host has finished starting:
        # it is ready when it says it listens (a piped console is the test's
        # to read, so there the ports alone are waited for).
        while not (all(_listening(p) for p in (self.port, self.web_port, self.ssh_port) if p)
                   and (self.console_pipe or _SAYS_LISTENING.search(self.console()))):
            if self.proc.poll() is not None:
                if self._log:
                    self._log.close()
                    self._log = None
                raise CheckFailed("the host exited at start-up with code %d; console:\n%s"
                                  % (self.proc.returncode, self.console()[-2000:]))
            if time.monotonic() > deadline:
                raise CheckFailed("the host did not listen on port %d (web: %r, SSH: %r)"
                                  % (self.port, self.web_port, self.ssh_port))
            time.sleep(0.05)
        return self

    def _limit_descriptors(self):
        resource.setrlimit(resource.RLIMIT_NOFILE, (self.nofile, self.nofile))

    def descriptors(self):
        """How many descriptors the host holds open now."""
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def configure(self, **settings):
        """Restarts the host with host.toml's settings of these names (each
        already in the file) set to these numbers."""
        check(self.stop() == 0, "the host did not stop cleanly")
        path = self.path("host.toml")
        with open(path) as config:
            text = config.read()
        for key, value in settings.items():
            text, count = re.subn(r"(?m)^%s = \d+$" % key, "%s = %d" % (key, value), text)
            check(count == 1, "host.toml has no %s line to change" % key)
        with open(path, "w") as config:
            config.write(text)
        return self.start()

    def console(self):
        """What the host has written to its console so far."""
        if self._log:
            self._log.flush()
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("latin-1")
        except OSError:
            return ""

    def close_console(self):
        """Closes the reading end of a console pipe: the operator's terminal
        or log reader has gone away."""
        if self.proc.stdout:
            self.proc.stdout.close()

    def mark(self):
        """A place in the console's output for wait_console(since=...)."""
        return len(self.console())

    def wait_console(self, pattern, since=0, timeout=TIMEOUT):
        """Waits until the console shows pattern (a regular expression)
        after the place `since`; returns the match."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            m = regex.search(self.console(), since)
            if m:
                return m
            if time.monotonic() > deadline:
                raise CheckFailed("the console never showed %r" % pattern)
            time.sleep(0.05)

    def midnight(self):
        """Runs the host's midnight event now (SIGUSR1) and waits until the
        console shows it ran."""
        since = self.mark()
        self.proc.send_signal(signal.SIGUSR1)
        self.wait_console(r"the daily event runs", since)

    def stop(self):
        """SIGTERM, then waits; returns the exit code (None if it had to be
        killed)."""
        if self.proc is None:
            return None
        code = None
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                code = self.proc.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        else:
            code = self.proc.returncode
        if self._log:
            self._log.close()
            self._log = None
        return code

    def path(self, *parts):
        return os.path.join(self.data_dir, *parts)


class Session:
    """One user on the real telnet client. Output is kept as plain text;
    expect() searches it from where the last match ended."""

    def __init__(self, port, name="session", command=None):
        """command: the client program and its arguments (default: telnet
        to the port)."""
        self.name = name
        self.raw = ""
        self.pos = 0
        command = command or ["telnet", "127.0.0.1", str(port)]
        self.child = pexpect.spawn(command[0], command[1:],
                                   encoding="latin-1", codec_errors="replace",
                                   timeout=TIMEOUT, dimensions=(24, 80))

    def text(self):
        return plain(self.raw)

    def _read(self, wait):
        try:
            self.raw += self.child.read_nonblocking(65536, timeout=wait)
            return True
        except pexpect.TIMEOUT:
            return False

    def expect(self, pattern, timeout=TIMEOUT):
        """Waits for pattern (a regular expression over the plain text) after
        the previous match; returns the match."""
        return self.expect_any([pattern], timeout)[1]

    def expect_any(self, patterns, timeout=TIMEOUT):
        """Waits for the earliest of several patterns after the previous
        match; returns (index of the pattern, match)."""
        regexes = [re.compile(p) for p in patterns]
        deadline = time.monotonic() + timeout
        while True:
            text = self.text()
            found = [(m.start(), i, m) for i, r in enumerate(regexes)
                     for m in [r.search(text, self.pos)] if m]
            if found:
                _, i, m = min(found, key=lambda f: (f[0], f[1]))
                self.pos = m.end()
                return i, m
            left = deadline - time.monotonic()
            if left <= 0:
                raise CheckFailed("%s: never saw %r; the screen after the last match:\n%s"
                                  % (self.name, patterns, text[self.pos:][-1500:]))
            try:
                self._read(min(left, 0.5))
            except pexpect.EOF:
                # Everything that came before the end has been searched.
                raise CheckFailed("%s: the connection closed before %r; last output:\n%s"
                                  % (self.name, patterns, text[self.pos:][-1500:]))

    def key(self, keys):
        """Types keys one at a time, as a user does at a hot-key menu."""
        for k in keys:
            self.child.send(k)

    def line(self, text):
        """Types a line and Enter."""
        self.child.send(text + "\r")

    def closed(self, timeout=TIMEOUT):
        """Waits until the host closes the connection."""
        try:
            while True:
                self.raw += self.child.read_nonblocking(65536, timeout=timeout)
        except pexpect.EOF:
            return True
        except pexpect.TIMEOUT:
            return False

    def drop(self):
        """Kills the telnet client: the connection ends without a log-off."""
        self.child.close(force=True)

    def close(self):
        if self.child.isalive():
            self.child.close(force=True)


class RawClient:
    """A bare TCP connection that reads whatever the host sends."""

    def __init__(self, port, source=None):
        """source: the loopback address to call from (any of 127/8)."""
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT,
                                             source_address=(source, 0) if source else None)
        self.data = b""

    def wait_for(self, pattern, timeout=TIMEOUT):
        """Reads until the plain text matches pattern (a regular expression)."""
        deadline = time.monotonic() + timeout
        while not re.search(pattern, self.text()):
            check(time.monotonic() < deadline, "never saw %r; got %r" % (pattern, self.text()[-300:]))
            check(self.read_some(min(1.0, max(0.01, deadline - time.monotonic()))) != b"",
                  "the host closed the connection before %r" % pattern)

    def read_some(self, timeout=1.0):
        self.sock.settimeout(timeout)
        try:
            chunk = self.sock.recv(4096)
            self.data += chunk
            return chunk
        except socket.timeout:
            return None

    def text(self):
        return plain(re.sub(rb"\xff[\xfb-\xfe].|\xff[^\xff]", b"", self.data).decode("latin-1"))

    def close(self):
        self.sock.close()


def write_host_toml(data_dir, limits, metrics=None):
    """The shipped modules with the given [limits] keys and, when given, the
    [metrics] keys (numbers or text)."""
    os.makedirs(data_dir, exist_ok=True)
    with open(os.path.join(data_dir, "host.toml"), "w") as f:
        f.write('modules = ["HALDRIM.MDF", "OBRIX.MDF"]\n[limits]\n')
        for key, value in limits.items():
            f.write("%s = %d\n" % (key, value))
        if metrics is not None:
            f.write("[metrics]\n")
            for key, value in metrics.items():
                f.write("%s = %s\n" % (key, json.dumps(value)))


def dump_players(player_binary, path):
    """The records of a player file, as `obrix-player dump --json` gives them."""
    out = subprocess.run([player_binary, "dump", path, "--json"],
                         capture_output=True, text=True, timeout=TIMEOUT)
    check(out.returncode == 0, "obrix-player dump failed: %s" % out.stderr)
    return json.loads(out.stdout)


class Context:
    """What a scenario gets: the host binaries, a scratch directory and a way
    to start hosts and sessions that are cleaned up afterwards."""

    def __init__(self, args, scratch):
        self.host_binary = args.host_binary
        self.player_binary = args.player_binary or os.path.join(
            os.path.dirname(args.host_binary), "obrix-player")
        self.scratch = scratch
        self.hosts = []
        self.sessions = []
        self.raw_clients = []

    def start_host(self, channels=8, data_name="data", console_pipe=False, ssh=False, limits=None,
                   nofile=None, metrics=None):
        """Starts a host; `limits` and `metrics` (dicts) set keys of
        host.toml's [limits] and [metrics] tables in a data directory that is
        otherwise made by the host; `nofile` limits its open descriptors."""
        data_dir = os.path.join(self.scratch, data_name)
        if limits is not None or metrics is not None:
            write_host_toml(data_dir, limits or {}, metrics)
        host = Host(self.host_binary, data_dir, channels, console_pipe, ssh, nofile)
        self.hosts.append(host)
        return host.start()

    def connect(self, host, name="session"):
        s = Session(host.port, name)
        self.sessions.append(s)
        return s

    def spawn(self, command, name="session"):
        """A session on another client program (ssh, plink)."""
        s = Session(None, name, command)
        self.sessions.append(s)
        return s

    def raw(self, host, port=None, source=None):
        client = RawClient(port or host.port, source)
        self.raw_clients.append(client)
        return client

    def players(self, host):
        return dump_players(self.player_binary, host.path("HALDRIM", "PLAYER.DAT"))

    def cleanup(self):
        for s in self.sessions:
            s.close()
        for c in self.raw_clients:
            c.close()
        codes = [h.stop() for h in self.hosts]
        return codes


def run(scenario):
    """Runs scenario(ctx) with a fresh scratch directory; prints what went
    wrong and the host's console on failure; exits 0 on success."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--host-binary", required=True)
    parser.add_argument("--player-binary")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    parser.add_argument("--verbose", action="store_true", help="print every session's screen")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="obrix-e2e-")
    ctx = Context(args, scratch)
    failed = False
    try:
        scenario(ctx)
    except Exception:
        failed = True
        traceback.print_exc()
    finally:
        codes = ctx.cleanup()
        for host, code in zip(ctx.hosts, codes):
            if code != 0 and not failed:
                failed = True
                print("the host did not shut down cleanly on SIGTERM (exit code %r)" % code)
        if args.verbose:
            for session in ctx.sessions:
                print("---- %s\n%s" % (session.name, session.text()))
        if failed:
            for host in ctx.hosts:
                print("---- host console (%s)\n%s" % (host.data_dir, host.console()[-4000:]))
        if args.keep:
            print("scratch directory kept:", scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    if not failed:
        print("ok")
    sys.exit(1 if failed else 0)
