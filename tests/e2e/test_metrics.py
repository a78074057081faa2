"""The metrics port against a serving host: after users sign up, log on
and one enters HALDRIM, GET /metrics parses as the Prometheus text format (a
small parser here), every sample's metric is declared, and the counters
hold at least what was done; other paths, other methods and requests that
break the web front end's rules are refused."""

import re
import socket

import harness
import flows as f
from harness import check

SAMPLE = re.compile(r"^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$")
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\["\\n])*)"(,|$)')


def fetch(port, request):
    """One raw request; the status code, the headers (lower-case names) and
    the body."""
    with socket.create_connection(("127.0.0.1", port), timeout=harness.TIMEOUT) as s:
        s.sendall(request)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split(" ")[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return status, headers, body.decode("utf-8")


def parse_labels(text):
    labels = {}
    at = 0
    while at < len(text):
        m = LABEL.match(text, at)
        check(m is not None, "bad labels {%s}" % text)
        labels[m.group(1)] = m.group(2)
        at = m.end()
    return labels


def parse(text):
    """The samples of an exposition, {(name, sorted labels): value}, and the
    declared type of each metric; any line that is neither a comment nor a
    sample fails the test."""
    check(text.endswith("\n"), "the exposition does not end with a line feed")
    types, samples = {}, {}
    for line in text.splitlines():
        if line.startswith("#"):
            parts = line.split(" ", 3)
            check(len(parts) >= 3 and parts[1] in ("HELP", "TYPE"), "bad comment line %r" % line)
            if parts[1] == "TYPE":
                check(parts[2] not in types, "%s declared twice" % parts[2])
                check(parts[3] in ("counter", "gauge", "histogram", "summary", "untyped"),
                      "bad type line %r" % line)
                types[parts[2]] = parts[3]
            continue
        m = SAMPLE.match(line)
        check(m is not None, "not a sample line: %r" % line)
        name, labels, value = m.group(1), parse_labels(m.group(2) or ""), float(m.group(3))
        base = name
        for suffix in ("_bucket", "_sum", "_count"):
            if name.endswith(suffix) and types.get(name[:-len(suffix)]) == "histogram":
                base = name[:-len(suffix)]
        check(base in types, "%s has no # TYPE before it" % name)
        samples[(name, tuple(sorted(labels.items())))] = value
    return types, samples


def scenario(ctx):
    # The metrics port is host.toml's: a new one for each try.
    port = None

    def start(n):
        nonlocal port
        port = harness.free_port()
        return ctx.start_host(channels=8, metrics={"port": port, "bind": "127.0.0.1"})
    host = harness.retried(start)
    host.wait_console(r"metrics on http://127\.0\.0\.1:%d/metrics" % port)

    s = ctx.connect(host, "ann")
    f.sign_up(s, "Ann", "ann-pass")
    f.create_character(s, "Annika")
    bo = ctx.connect(host, "bo")
    f.sign_up(bo, "Bo", "bo-pass")
    bo.key("x")
    check(bo.closed(), "Bo's log-off did not end the session")
    again = ctx.connect(host, "again")
    again.expect(f.ASK_USERID)
    again.line("Bo")
    again.expect(f.ASK_PASSWORD)
    again.line("wrong-pass")
    again.expect(f.WRONG_PASSWORD)
    f.log_on(again, "Bo", "bo-pass")

    status, headers, body = fetch(port, b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    check(status == 200, "GET /metrics answered %d" % status)
    check(headers.get("content-type", "").startswith("text/plain; version=0.0.4"),
          "content type %r" % headers.get("content-type"))
    types, samples = parse(body)

    def value(name, **labels):
        key = (name, tuple(sorted(labels.items())))
        check(key in samples, "no sample %s%s" % (name, labels))
        return samples[key]

    check(types["obrix_keys_total"] == "counter", "keys is not a counter")
    check(types["obrix_loop_latency_seconds"] == "histogram", "loop latency is not a histogram")
    check(value("obrix_channels_in_use") >= 2, "fewer than two channels in use")
    check(value("obrix_connections", kind="telnet") >= 2, "fewer than two telnet connections")
    check(value("obrix_connections", kind="web") == 0, "a web connection counted")
    check(value("obrix_keys_total") >= len("new") + len("Annika"), "too few keys counted")
    check(value("obrix_logons_total", result="ok") >= 1, "the log-on not counted")
    check(value("obrix_logons_total", result="failed") >= 1, "the wrong password not counted")
    check(value("obrix_signups_total") >= 2, "the sign-up not counted")
    check(value("obrix_visits_total", module="HALDRIM") >= 1, "the visit to HALDRIM not counted")
    check(value("obrix_saves_failed_total") == 0, "a save failed")
    count = value("obrix_loop_latency_seconds_count")
    check(value("obrix_loop_latency_seconds_bucket", le="+Inf") == count, "+Inf bucket is not the count")
    buckets = sorted((float(dict(k[1])["le"]), v) for k, v in samples.items()
                     if k[0] == "obrix_loop_latency_seconds_bucket")
    check(all(a[1] <= b[1] for a, b in zip(buckets, buckets[1:])), "buckets are not cumulative")
    check(value("obrix_loop_latency_seconds_sum") >= 0, "negative latency sum")

    refused = [
        ("another path", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404),
        ("a path below", b"GET /metrics/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404),
        ("another method", b"POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", 405),
        ("no Host", b"GET /metrics HTTP/1.1\r\n\r\n", 400),
        ("not HTTP", b"hello there\r\n\r\n", 400),
        ("headers too large", b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + b"y" * 20000 + b"\r\n\r\n",
         431),
    ]
    for what, request, expected in refused:
        status, _, _ = fetch(port, request)
        check(status == expected, "%s answered %d, not %d" % (what, status, expected))

    # Each refusal closed its own connection only: the port still answers.
    check(fetch(port, b"GET /metrics HTTP/1.0\r\n\r\n")[0] == 200, "a second scrape failed")


if __name__ == "__main__":
    harness.run(scenario)
