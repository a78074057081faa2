"""Signals: the host catches them from before it says it listens. SIGUSR1,
SIGTERM and SIGINT sent the moment the "listening" line appears, 30 times
each: the host survives SIGUSR1 (it runs the daily event) and stops cleanly,
exit code 0, on the others. The same from the moment the program runs at
all, long before it listens: a signal then waits until the host takes it. SIGHUP (the operator's terminal closed) shuts
down like SIGTERM: a logged-on user is told, and the exit code is 0."""

import os
import re
import select
import signal
import subprocess
import time

import harness
import flows as f
from harness import check

TRIES = int(os.environ.get("SIGNAL_TRIES", "30"))


class Console:
    """A host whose console is read from a pipe as it is written."""

    def __init__(self, binary, data_dir, port):
        self.proc = subprocess.Popen(
            # No web or SSH listener: their default ports may be taken by
            # another host on this machine.
            [binary, "serve", "--data", data_dir, "--bind", "127.0.0.1", "--port", str(port),
             "--web-port", "0", "--ssh-port", "0", "--channels", "4"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.text = ""

    def wait_for(self, pattern, since=0):
        regex = re.compile(pattern)
        deadline = time.monotonic() + harness.TIMEOUT
        while not regex.search(self.text, since):
            left = deadline - time.monotonic()
            check(left > 0, "the console never showed %r; it showed:\n%s" % (pattern, self.text[-2000:]))
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if chunk == b"":
                    raise harness.CheckFailed("the console ended (exit code %r) before %r; it showed:\n%s"
                                              % (self.exit_code(), pattern, self.text[-2000:]))
                self.text += chunk.decode("latin-1")
        return len(self.text)

    def exit_code(self):
        try:
            code = self.proc.wait(timeout=harness.TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            code = None
        self.text += self.proc.stdout.read().decode("latin-1")  # what it wrote last
        self.proc.stdout.close()
        return code


def held(pid, number):
    """True once the process holds the signal back (its SigBlk has it)."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("SigBlk:"):
                    return int(line.split()[1], 16) & (1 << (number - 1)) != 0
    except FileNotFoundError:
        pass
    return False


def signal_at_start(ctx, data_dir, number, attempt):
    """Sends the signal the moment the program holds it, before anything else
    of it has run: the host must act on it as it would at any other time."""
    harness.retried(lambda n: _signal_at_start(ctx, data_dir, number, attempt))


def _signal_at_start(ctx, data_dir, number, attempt):
    host = Console(ctx.host_binary, data_dir, harness.free_port())
    try:
        deadline = time.monotonic() + harness.TIMEOUT
        while not held(host.proc.pid, number):
            check(host.proc.poll() is None, "the host ended before it held its signals")
            check(time.monotonic() < deadline, "the host never held %s back" % signal.Signals(number).name)
            time.sleep(0.0002)
        host.proc.send_signal(number)
        if number == signal.SIGUSR1:
            host.wait_for(r"the daily event runs")
            check(host.proc.poll() is None, "SIGUSR1 at start ended the host")
            host.proc.send_signal(signal.SIGTERM)
        code = host.exit_code()
        check(code == 0, "%s at start, try %d: exit code %r; console:\n%s"
              % (signal.Signals(number).name, attempt + 1, code, host.text[-2000:]))
        check("the host has stopped" in host.text,
              "%s at start: the host did not stop cleanly" % signal.Signals(number).name)
    finally:
        if host.proc.poll() is None:
            host.proc.kill()
            host.proc.wait()


def signal_at_listening(ctx, data_dir, number, attempt):
    """Sends the signal the moment the host says it listens."""
    host = Console(ctx.host_binary, data_dir, harness.free_port())
    try:
        at = host.wait_for(r"listening on ")
        host.proc.send_signal(number)
        if number == signal.SIGUSR1:
            host.wait_for(r"the daily event runs", at)
            check(host.proc.poll() is None, "SIGUSR1 ended the host")
            host.proc.send_signal(signal.SIGTERM)
        code = host.exit_code()
        check(code == 0, "%s at the listening line, try %d: exit code %r; console:\n%s"
              % (signal.Signals(number).name, attempt + 1, code, host.text[-2000:]))
        check("the host has stopped" in host.text,
              "%s: the host did not stop cleanly" % signal.Signals(number).name)
    finally:
        if host.proc.poll() is None:
            host.proc.kill()
            host.proc.wait()


def scenario(ctx):
    data_dir = os.path.join(ctx.scratch, "data")
    for number in (signal.SIGUSR1, signal.SIGTERM):
        for attempt in range(max(TRIES // 3, 1)):
            signal_at_start(ctx, data_dir, number, attempt)
    for number in (signal.SIGUSR1, signal.SIGTERM, signal.SIGINT):
        for attempt in range(TRIES):
            harness.retried(lambda n: signal_at_listening(ctx, data_dir, number, attempt))

    # SIGHUP with a user on: told, and a clean stop.
    served = ctx.start_host(channels=2)
    s = ctx.connect(served, "on at the hang-up")
    f.sign_up(s, "Hubert", "hang-up-1")
    served.proc.send_signal(signal.SIGHUP)
    s.expect(r"The host is shutting down\.")
    check(s.closed(), "the connection stayed open after SIGHUP")
    code = served.proc.wait(timeout=harness.TIMEOUT)
    check(code == 0, "SIGHUP: exit code %r" % code)
    check("the host has stopped" in served.console(), "SIGHUP: the host did not stop cleanly")


if __name__ == "__main__":
    harness.run(scenario)
