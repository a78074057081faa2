"""What the web terminal answers to requests that are not a player's
session: the page's files with their safety headers, unknown paths and
methods, upgrades from another site's page, oversize and slow headers, and
a message larger than a session takes."""

import socket
import time

import harness
import web
from harness import check

POLICY_PARTS = ("default-src 'self'", "frame-ancestors 'none'")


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
        check(headers.get("cache-control") == "no-store", "GET %s: %r" % (path, headers))
    _, _, html, _ = web.http_request(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1")
    check(b"<title>OBRIX</title>" in html, "the page's title: %r" % html[:300])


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
