#!/usr/bin/env python3
"""Floods that tried to take the host hostage, on loopback, while players
watch their own key presses (bench/load_client prints their latency).

  siege.py keepalive --web-port 8080 --connections 1100 --seconds 20
      connections from one address (127.0.0.2), each re-sending `GET /`
      with keep-alive every --every seconds;
  siege.py idle --port 2323 --addresses 8 --connections 8 --seconds 20
      callers who connect and say nothing, from 127.0.0.2 on, kept open
      (or opened again when the host closes them).

Prints how many of the attacker's connections were open at the end and how
many connects the host took or closed."""

import argparse
import select
import socket
import time

REQUEST = b"GET / HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n"


def connect(port, source):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    s.bind((source, 0))
    try:
        s.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    except OSError:
        s.close()
        return None
    return s


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["keepalive", "idle"])
    parser.add_argument("--port", type=int, default=2323)
    parser.add_argument("--web-port", type=int, default=8080)
    parser.add_argument("--addresses", type=int, default=1)
    parser.add_argument("--connections", type=int, default=1100, help="per address")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--every", type=float, default=5)
    args = parser.parse_args()
    port = args.web_port if args.kind == "keepalive" else args.port
    sources = ["127.0.0.%d" % (2 + a) for a in range(args.addresses)]
    open_ = {}  # socket -> (source, last request)
    opened = closed = 0
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        now = time.monotonic()
        for source in sources:
            mine = sum(1 for src, _ in open_.values() if src == source)
            for _ in range(min(50, args.connections - mine)):
                s = connect(port, source)
                if s is None:
                    break
                opened += 1
                open_[s] = (source, 0.0)
        for s, (source, last) in list(open_.items()):
            if args.kind == "keepalive" and now - last >= args.every:
                try:
                    s.send(REQUEST)
                    open_[s] = (source, now)
                except OSError:
                    pass
        poller = select.poll()
        by_fd = {s.fileno(): s for s in open_}
        for fd in by_fd:
            poller.register(fd, select.POLLIN)
        for fd, _ in poller.poll(50):
            s = by_fd[fd]
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            if not data:
                closed += 1
                del open_[s]
                s.close()
    print("open at the end: %d; connects: %d; closed by the host: %d" % (len(open_), opened, closed))


if __name__ == "__main__":
    main()
