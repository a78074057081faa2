"""A browser's side of the web terminal without a browser: HTTP requests and
WebSocket sessions over a plain socket, so that a test controls every byte
(frames larger than allowed, a client that vanishes without a word).

WebSession offers what harness.Session offers (expect, key, line, ...), so
the walks of flows.py run over the web as they run over telnet."""

import base64
import codecs
import os
import re
import socket
import struct
import time

from harness import TIMEOUT, CheckFailed, plain

OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 1, 2, 8, 9, 10


def http_request(port, head, timeout=TIMEOUT):
    """Sends a raw request head (the lines after the request line included,
    without the blank line that ends it) and returns (status, headers,
    body, closed): the status code, a dict of lower-case header names, the
    body bytes and whether the host closed the connection afterwards."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(head.encode("latin-1") + b"\r\n\r\n")
        return read_response(sock, timeout)


def http_exchange(port, head, timeout=TIMEOUT):
    """Sends a raw request head as http_request() does and reads until the
    host closes the connection (it answers one request a connection).
    Returns (status, headers, body, wire): wire is every byte the answer
    took on the connection, its head included."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(head.encode("latin-1") + b"\r\n\r\n")
        data = b""
        deadline = time.monotonic() + timeout
        while True:
            chunk = _recv(sock, deadline)
            if chunk is None:
                raise CheckFailed("the host did not close the connection after its answer: %r" % data[:300])
            if not chunk:
                break
            data += chunk
    head_bytes, _, body = data.partition(b"\r\n\r\n")
    lines = head_bytes.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(lines[0].split()[1]), headers, body, len(data)


def read_response(sock, timeout=TIMEOUT):
    data = b""
    deadline = time.monotonic() + timeout
    closed = False
    while b"\r\n\r\n" not in data:
        chunk = _recv(sock, deadline)
        if not chunk:
            raise CheckFailed("the connection closed before a response came: %r" % data)
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        chunk = _recv(sock, deadline)
        if not chunk:
            break
        body += chunk
    if headers.get("connection", "").lower() == "close":
        closed = _recv(sock, deadline) == b""
    return status, headers, body, closed


def _recv(sock, deadline):
    sock.settimeout(max(0.01, deadline - time.monotonic()))
    try:
        return sock.recv(65536)
    except socket.timeout:
        return None
    except ConnectionResetError:
        return b""


def upgrade_head(port, origin="same", host=None, extra=""):
    """The head of a WebSocket upgrade at /session. origin "same" sends the
    host's own origin; None sends none."""
    host = host or "127.0.0.1:%d" % port
    key = base64.b64encode(os.urandom(16)).decode()
    lines = ["GET /session HTTP/1.1", "Host: " + host, "Upgrade: websocket", "Connection: Upgrade",
             "Sec-WebSocket-Key: " + key, "Sec-WebSocket-Version: 13"]
    if origin == "same":
        lines.append("Origin: http://" + host)
    elif origin is not None:
        lines.append("Origin: " + origin)
    if extra:
        lines.append(extra)
    return "\r\n".join(lines)


def frame(opcode, payload, fin=True):
    """A client frame: masked, as the protocol requires of a browser."""
    header = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        header += bytes([0x80 | n])
    elif n < 65536:
        header += bytes([0x80 | 126]) + struct.pack("!H", n)
    else:
        header += bytes([0x80 | 127]) + struct.pack("!Q", n)
    mask = os.urandom(4)
    return header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class WebSession:
    """One session at /session over a plain socket. Output is kept as plain
    text (UTF-8 decoded, ANSI sequences removed); expect() searches it from
    where the last match ended."""

    def __init__(self, port, name="web", extra_header=""):
        self.name = name
        self.raw = ""
        self.pos = 0
        self.closed_by_host = False
        self.close_code = None
        self.close_reason = None
        self.messages = []  # (opcode, payload) of every data frame
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self._pending = b""
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.sock.sendall(upgrade_head(port, extra=extra_header).encode("latin-1") + b"\r\n\r\n")
        data = b""
        deadline = time.monotonic() + TIMEOUT
        while b"\r\n\r\n" not in data:
            chunk = _recv(self.sock, deadline)
            if not chunk:
                raise CheckFailed("%s: no answer to the upgrade: %r" % (name, data))
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 101"):
            raise CheckFailed("%s: the upgrade was refused: %r" % (name, head))
        self._pending = rest
        self._frames()

    def text(self):
        return plain(self.raw)

    def _frames(self):
        """Takes every whole frame out of what has arrived."""
        while True:
            data = self._pending
            if len(data) < 2:
                return
            opcode, n, at = data[0] & 0x0F, data[1] & 0x7F, 2
            if data[1] & 0x80:
                raise CheckFailed("%s: the host sent a masked frame" % self.name)
            if n == 126:
                if len(data) < 4:
                    return
                n, at = struct.unpack("!H", data[2:4])[0], 4
            elif n == 127:
                if len(data) < 10:
                    return
                n, at = struct.unpack("!Q", data[2:10])[0], 10
            if len(data) < at + n:
                return
            payload, self._pending = data[at:at + n], data[at + n:]
            if opcode in (OP_TEXT, OP_BINARY, 0):
                self.messages.append((opcode, payload))
                self.raw += self._decoder.decode(payload)
            elif opcode == OP_PING:
                self.sock.sendall(frame(OP_PONG, payload))
            elif opcode == OP_CLOSE:
                self.close_code = struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None
                self.close_reason = payload[2:].decode("utf-8")
                if not self.closed_by_host:
                    self.closed_by_host = True
                    try:
                        self.sock.sendall(frame(OP_CLOSE, payload[:2]))
                    except OSError:
                        pass

    def _read(self, wait):
        """Reads for at most `wait` seconds; False once the connection is gone."""
        chunk = _recv(self.sock, time.monotonic() + wait)
        if chunk == b"":
            return False
        if chunk:
            self._pending += chunk
            self._frames()
        return True

    def expect(self, pattern, timeout=TIMEOUT):
        return self.expect_any([pattern], timeout)[1]

    def expect_any(self, patterns, timeout=TIMEOUT):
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
            if not self._read(min(left, 0.5)):
                raise CheckFailed("%s: the connection closed before %r; last output:\n%s"
                                  % (self.name, patterns, text[self.pos:][-1500:]))

    def send_bytes(self, payload, opcode=OP_BINARY):
        self.sock.sendall(frame(opcode, payload))

    def key(self, keys):
        """Types keys one at a time, one message each, as the page sends them."""
        for k in keys:
            self.send_bytes(k.encode("utf-8"))

    def line(self, text):
        """Types a line and Enter (the page sends Enter as one CR)."""
        self.key(text)
        self.send_bytes(b"\r")

    def closed(self, timeout=TIMEOUT):
        """Waits until the host ends the session (its closing frame, or the
        connection closed)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self._read(0.2):
                return True
        return False

    def drop(self):
        """The browser vanishes: the connection is cut with no closing frame."""
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
