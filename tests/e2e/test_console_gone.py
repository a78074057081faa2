"""The operator's console is a pipe whose reader goes away (a log reader
that stopped, a closed terminal): the host goes on serving without its
console, and still shuts down cleanly on SIGTERM."""

import time

import harness
import flows as f
from harness import check


def greeted(client):
    deadline = time.monotonic() + harness.TIMEOUT
    while "User-id" not in client.text():
        if time.monotonic() > deadline or client.read_some() == b"":
            return False
    return True


def scenario(ctx):
    host = ctx.start_host(channels=4, console_pipe=True)
    check(host.proc.stdout.readline() != b"", "the host wrote no console line at start-up")
    host.close_console()

    # Each connection and log-on writes console lines into the closed pipe.
    first = ctx.raw(host)
    check(greeted(first), "the host did not greet a caller once its console was gone")
    first.close()
    s = ctx.connect(host, "after the console went")
    f.sign_up(s, "Quill", "no-console-1")
    s.key("x")
    check(s.closed(), "logging off did not close the connection")
    check(host.proc.poll() is None, "the host ended once its console was gone")


if __name__ == "__main__":
    harness.run(scenario)
