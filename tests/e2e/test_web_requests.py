"""What the web terminal answers to requests that are not a player's
session: the page's files with their safety headers, compressed for a
browser that takes gzip and plain for one that does not, 304 for a copy
that is still the one served; the board's name from host.mcv; unknown paths
and methods, upgrades from another site's page, oversize and slow headers,
and a message larger than a session takes."""

import gzip
import json
import socket
import time

import harness
import web
from harness import check

POLICY_PARTS = ("default-src 'self'", "frame-ancestors 'none'")
FILES = ("/", "/obrix.js", "/obrix.css", "/xterm.js", "/xterm.css", "/addon-fit.js")
# What a browser sends for the page's files.
BROWSER_ACCEPTS = "Accept-Encoding: gzip, deflate, br"
# The whole page, compressed, on the wire: at most this many bytes.
PAGE_ON_THE_WIRE = 160 * 1000


def page_files(port):
    for path, kind in (("/", "text/html"), ("/index.html", "text/html"), ("/obrix.js", "text/javascript"),
                       ("/obrix.css", "text/css"), ("/xterm.js", "text/javascript"),
                       ("/xterm.css", "text/css"), ("/addon-fit.js", "text/javascript"),
                       ("/?reload=1", "text/html")):
        status, headers, body, _ = web.http_request(port, "GET %s HTTP/1.1\r\nHost: 127.0.0.1" % path)
        check(status == 200, "GET %s: %d" % (path, status))
        check(headers.get("content-type", "").startswith(kind), "GET %s: %r" % (path, headers))
        check(int(headers["content-length"]) == len(body) > 0, "GET %s: body of %d bytes" % (path, len(body)))
        for part in POLICY_PARTS:
            check(part in headers.get("content-security-policy", ""), "GET %s: policy %r" % (path, headers))
        check(headers.get("x-content-type-options") == "nosniff", "GET %s: %r" % (path, headers))
        # Kept by the browser and asked after at each use.
        check(headers.get("cache-control") == "no-cache" and headers.get("etag", "").startswith('"')
              and headers.get("vary") == "Accept-Encoding", "GET %s: %r" % (path, headers))
        check("content-encoding" not in headers, "GET %s without Accept-Encoding: %r" % (path, headers))
    _, _, html, _ = web.http_request(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1")
    check(b"<title>OBRIX</title>" in html, "the page's title: %r" % html[:300])


def page_on_the_wire(port):
    """The page as a browser loads it: each file compressed, the same bytes
    as the plain file once unpacked, the whole within PAGE_ON_THE_WIRE; a
    reload that sends each file's tag gets 304s without a body."""
    plain_total = packed_total = reload_total = 0
    for path in FILES:
        status, headers, plain, plain_wire = web.http_exchange(port, "GET %s HTTP/1.1\r\nHost: 127.0.0.1" % path)
        check(status == 200 and "content-encoding" not in headers, "GET %s plain: %d %r" % (path, status, headers))
        status, packed_headers, packed, packed_wire = web.http_exchange(
            port, "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s" % (path, BROWSER_ACCEPTS))
        check(status == 200 and packed_headers.get("content-encoding") == "gzip",
              "GET %s, gzip accepted: %d %r" % (path, status, packed_headers))
        check(int(packed_headers["content-length"]) == len(packed) < len(plain),
              "GET %s: %d bytes compressed, %d plain" % (path, len(packed), len(plain)))
        check(gzip.decompress(packed) == plain, "GET %s: the compressed file unpacks to other bytes" % path)
        check(packed_headers["etag"] != headers["etag"], "GET %s: one tag for both forms %r" % (path, headers))
        for policy in POLICY_PARTS:
            check(policy in packed_headers.get("content-security-policy", ""), "GET %s: %r" % (path, packed_headers))
        # A reload: the browser names the copy it holds.
        status, again, body, reload_wire = web.http_exchange(
            port, "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\nIf-None-Match: %s"
            % (path, BROWSER_ACCEPTS, packed_headers["etag"]))
        check(status == 304 and body == b"" and again.get("etag") == packed_headers["etag"],
              "GET %s revalidated: %d %r, %d bytes of body" % (path, status, again, len(body)))
        # A copy of another build's file is sent anew.
        status, _, body, _ = web.http_exchange(
            port, 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\nIf-None-Match: "an-older-build"'
            % (path, BROWSER_ACCEPTS))
        check(status == 200 and body == packed, "GET %s with an older tag: %d" % (path, status))
        plain_total += plain_wire
        packed_total += packed_wire
        reload_total += reload_wire
    print("the page on the wire: %d bytes plain, %d compressed, %d for a reload"
          % (plain_total, packed_total, reload_total))
    check(packed_total <= PAGE_ON_THE_WIRE, "the page takes %d bytes on the wire compressed" % packed_total)


def board_name(host):
    """The page asks for the board's name: host.mcv's message 25, read at
    the start; an old host.mcv without it gets the shipped one."""
    def answered():
        status, headers, body, _ = web.http_request(host.web_port, "GET /board.json HTTP/1.1\r\nHost: 127.0.0.1")
        check(status == 200 and headers.get("content-type") == "application/json"
              and headers.get("cache-control") == "no-store", "GET /board.json: %d %r" % (status, headers))
        return json.loads(body.decode("utf-8"))

    check(answered() == {"name": "OBRIX"}, "the shipped board's name: %r" % answered())
    path = host.path("host.mcv")
    with open(path, encoding="latin-1") as f:
        shipped = f.read()
    check('\n25 = "OBRIX"\n' in shipped, "host.mcv has no board's name to change")
    host.stop()
    with open(path, "w", encoding="latin-1") as f:
        f.write(shipped.replace('\n25 = "OBRIX"\n', '\n25 = "`$The \\"Quay\\" Board "\n'))
    host.start()
    check(answered() == {"name": 'The "Quay" Board'}, "the renamed board: %r" % answered())
    host.stop()
    with open(path, "w", encoding="latin-1") as f:
        f.write(shipped.replace('\n25 = "OBRIX"\n', "\n"))
    host.start()
    check(answered() == {"name": "OBRIX"}, "without message 25: %r" % answered())
    host.wait_console(r"host\.mcv: message 25 is missing; the shipped text is shown")
    host.stop()
    with open(path, "w", encoding="latin-1") as f:
        f.write(shipped)
    host.start()


def refused_requests(port):
    cases = [
        ("unknown path", "GET /etc/passwd HTTP/1.1\r\nHost: h", 404),
        ("a directory", "GET /node_modules/ HTTP/1.1\r\nHost: h", 404),
        ("a path that climbs", "GET /../web/index.html HTTP/1.1\r\nHost: h", 404),
        ("POST", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0", 405),
        ("HEAD", "HEAD /obrix.js HTTP/1.1\r\nHost: h", 405),
        ("DELETE a session", "DELETE /session HTTP/1.1\r\nHost: h", 405),
        ("the session path without an upgrade", "GET /session HTTP/1.1\r\nHost: h", 400),
        ("no request at all", "HELLO", 400),
        ("a wrong Origin", web.upgrade_head(port, origin="http://evil.example"), 403),
        ("an Origin on another port", web.upgrade_head(port, origin="http://127.0.0.1:1"), 403),
        ("no Origin", web.upgrade_head(port, origin=None), 403),
        ("a null Origin", web.upgrade_head(port, origin="null"), 403),
    ]
    for what, head, expected in cases:
        status, headers, _, _ = web.http_request(port, head)
        check(status == expected, "%s: %d, not %d" % (what, status, expected))
        if expected == 405:
            check(headers.get("allow") == "GET", "%s: Allow %r" % (what, headers.get("allow")))
        check("default-src 'self'" in headers.get("content-security-policy", ""), "%s: %r" % (what, headers))


def oversize_headers(port):
    head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + "a" * 9000
    status, _, _, closed = web.http_request(port, head)
    check(status == 431 and closed, "9000 bytes of headers: %d, closed %r" % (status, closed))
    # The bound is for the request line and the fields together.
    head = "GET /?" + "q" * 400 + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + "a" * 7900
    status, _, _, closed = web.http_request(port, head)
    check(status == 431 and closed, "a 400-byte request line and 7900 bytes of fields: %d, closed %r" % (status, closed))
    # Within the bound the same request is served.
    status, _, _, _ = web.http_request(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + "a" * 7000)
    check(status == 200, "7000 bytes of headers: %d" % status)


def slow_headers(port):
    """A sender that trickles its headers is cut off once the header time is
    over, though it never stops sending."""
    with socket.create_connection(("127.0.0.1", port), timeout=harness.TIMEOUT) as sock:
        sock.sendall(b"GET / HTTP/1.1\r\n")
        deadline = time.monotonic() + harness.TIMEOUT
        cut = False
        while not cut and time.monotonic() < deadline:
            try:
                sock.sendall(b"X-Slow: 1\r\n")
                sock.settimeout(0.5)
                cut = sock.recv(4096) == b""
            except socket.timeout:
                pass
            except OSError:
                cut = True
        check(cut, "a slow header sender was never cut off")


def oversize_message(host):
    s = web.WebSession(host.web_port, "oversize")
    s.expect(r"User-id \(or NEW to sign up\): ")
    s.send_bytes(b"a" * 4000)  # within the bound: a long line, not an end
    since = host.mark()
    s.send_bytes(b"b" * 5000)
    check(s.closed(), "a 5000-byte message did not end the session")
    check(s.close_code == 1009, "closed with code %r, not 1009 (too big)" % s.close_code)
    host.wait_console(r"channel \d+: closed: disconnected: a message of more than 4096 bytes", since)
    check("bbbb" not in s.text(), "the oversize message was echoed")


def forwarded_for(host):
    """X-Forwarded-For names the player only when it comes from a proxy that
    host.toml trusts; from anyone else it is ignored. (With a short log-on
    idle time set as well, to see a web session idled out.)"""
    since = host.mark()
    s = web.WebSession(host.web_port, "claims an address", extra_header="X-Forwarded-For: 198.51.100.7")
    s.expect(r"User-id \(or NEW to sign up\): ")
    host.wait_console(r"channel \d+: web connection from 127\.0\.0\.1:\d+\n", since)
    s.close()

    host.stop()
    with open(host.path("host.toml")) as toml:
        config = toml.read()
    check("trusted_proxies = []" in config, "the default host.toml has no empty proxy list:\n" + config)
    check("logon_idle_seconds = 120" in config, "the default host.toml has no log-on idle time:\n" + config)
    config = config.replace("trusted_proxies = []", 'trusted_proxies = ["127.0.0.1"]')
    with open(host.path("host.toml"), "w") as toml:
        toml.write(config.replace("logon_idle_seconds = 120", "logon_idle_seconds = 3"))
    host.start()
    since = host.mark()
    s = web.WebSession(host.web_port, "behind a proxy", extra_header="X-Forwarded-For: 203.0.113.4, 198.51.100.7")
    s.expect(r"User-id \(or NEW to sign up\): ")
    host.wait_console(r"channel \d+: web connection from 198\.51\.100\.7 \(through 127\.0\.0\.1:\d+\)", since)
    # The idle time-out holds for web sessions as for telnet's.
    s.expect(r"No input for too long; goodbye\.")
    check(s.closed(), "an idle web session was not closed")
    host.wait_console(r"channel \d+: closed: idle too long", since)


def per_address(ctx):
    """Telnet and web connections from one address count together against
    the per-address limit (8 by default)."""
    host = ctx.start_host(channels=12, data_name="per-address")
    telnet = [ctx.raw(host) for _ in range(4)]
    browsers = [web.WebSession(host.web_port, "web %d" % i) for i in range(4)]
    for s in browsers:
        s.expect(r"User-id \(or NEW to sign up\): ")
    for c in telnet:
        while "User-id" not in c.text() and c.read_some():
            pass
    ninth = web.WebSession(host.web_port, "ninth, web")
    ninth.expect(r"Too many connections from your address; please try again later\.")
    check(ninth.closed(), "the ninth connection from one address was not closed")
    browsers[0].close()
    host.wait_console(r"closed: the caller left")
    again = web.WebSession(host.web_port, "after one left")
    again.expect(r"User-id \(or NEW to sign up\): ")
    for s in browsers[1:] + [again]:
        s.close()


def scenario(ctx):
    host = ctx.start_host(channels=4)
    page_files(host.web_port)
    page_on_the_wire(host.web_port)
    board_name(host)
    refused_requests(host.web_port)
    oversize_headers(host.web_port)
    oversize_message(host)
    slow_headers(host.web_port)
    # None of this took a channel: four players still get in.
    sessions = [web.WebSession(host.web_port, "player %d" % i) for i in range(4)]
    for s in sessions:
        s.expect(r"User-id \(or NEW to sign up\): ")
        s.close()
    forwarded_for(host)
    per_address(ctx)


if __name__ == "__main__":
    harness.run(scenario)
