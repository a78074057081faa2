"""A flood of connections cannot take the descriptors a player's files need.
The host runs with a low limit of open descriptors (NOFILE) and no limit
per address, so only its bound in all and its reserve of descriptors stand
against callers from loopback: SSH callers that stop after their
version (two descriptors each in the host), telnet callers that say
nothing, web requests whose headers never end and whole ones, answered and
closed. They are opened until the host closes them at once, and every one
it closes is opened again while a player who was in HALDRIM before the flood
walks into the Glimmerwell, takes every activity and comes back. Each of
the player's files opens (no "Could not read your player record.", no
"IGMLIST.DAT file is missing"), the town's figures are the player file's,
the console names no descriptor trouble, and once the flood is gone a new
caller signs up over telnet."""

import re
import selectors
import socket
import threading
import time

import harness
import flows as f
from harness import check

NOFILE = 200  # the host's limit, soft and hard
RESERVE = 64  # what the host keeps back from connections for its files
KEPT_FILES = 6  # of those, held open between keys behind a visit's files
CHANNELS = 64
FLOOD_PER_KIND = 100  # opened at first, of each kind
MOST_CONNECTS = 200000  # the flood's bound while the player plays
SETTLED = 0.5  # seconds after which a connection the host has not closed is held
USERID = "Steadfast"
PASSWORD = "reserve-pass"
HERO = "Brannoc"
BROKEN_FILES = [r"Could not read your player record\.", r"IGMLIST\.DAT file is missing"]


class Flood:
    """Connections of three kinds that the attacker opens again whenever the
    host closes one."""

    def __init__(self, host):
        # SSH first: its connections cost the host two descriptors each.
        self.kinds = [(host.ssh_port, b"SSH-2.0-flood\r\n"),
                      (host.port, b""),
                      (host.web_port, b"GET / HTTP/1.1\r\nHost: flood\r\nX-Pad: "),
                      (host.web_port, b"GET / HTTP/1.1\r\nHost: flood\r\nConnection: keep-alive\r\n\r\n")]
        self.selector = selectors.DefaultSelector()
        self.connects = 0
        self.closed_by_host = 0

    def open(self, kind):
        port, first = self.kinds[kind]
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(harness.TIMEOUT)
        try:
            s.connect(("127.0.0.1", port))
            if first:
                s.sendall(first)
        except OSError:
            s.close()  # refused on the way in: counted as the host's close
            self.closed_by_host += 1
            return
        s.setblocking(False)
        self.selector.register(s, selectors.EVENT_READ, (kind, time.monotonic()))
        self.connects += 1

    def held(self):
        """The connections the host has kept for SETTLED seconds or more."""
        now = time.monotonic()
        return sum(1 for key in self.selector.get_map().values() if now - key.data[1] >= SETTLED)

    def sweep(self, timeout):
        """Reads what the host sent; returns the kinds of the connections it
        closed, which are gone from the flood."""
        gone = []
        for key, _ in self.selector.select(timeout):
            try:
                if key.fileobj.recv(65536):
                    continue
            except BlockingIOError:
                continue
            except OSError:
                pass
            self.selector.unregister(key.fileobj)
            key.fileobj.close()
            self.closed_by_host += 1
            gone.append(key.data[0])
        return gone

    def close(self):
        for key in list(self.selector.get_map().values()):
            self.selector.unregister(key.fileobj)
            key.fileobj.close()


def most_descriptors(host, stop, seen):
    """Samples the host's open descriptors until `stop`."""
    while not stop.is_set():
        try:
            seen.append(host.descriptors())
        except OSError:
            return
        time.sleep(0.02)


def scenario(ctx):
    host = ctx.start_host(channels=CHANNELS, ssh=True, nofile=NOFILE,
                          limits={"per_address": 0, "pre_logon": 0, "signups_per_hour": 0})
    player = ctx.connect(host, "player")
    f.sign_up(player, USERID, PASSWORD)
    start = f.create_character(player, HERO)
    idle = host.descriptors()

    flood = Flood(host)
    for kind in range(len(flood.kinds)):
        for _ in range(FLOOD_PER_KIND):
            flood.open(kind)
    deadline = time.monotonic() + 2 * SETTLED
    while time.monotonic() < deadline:
        for kind in flood.sweep(0.01):
            flood.open(kind)
    held = flood.held()
    check(flood.closed_by_host > 0, "the host kept all %d connections of the flood" % flood.connects)
    host.wait_console(r"closed at once: (the host holds all the connections it may"
                      r"|the host's descriptors are kept for its files)")

    # The attacker opens again whatever the host closes, while the player
    # plays; the host's descriptors are sampled meanwhile.
    stop = threading.Event()
    seen = [host.descriptors()]
    sampler = threading.Thread(target=most_descriptors, args=(host, stop, seen))
    sampler.start()

    def churn():
        while not stop.is_set() and flood.connects < MOST_CONNECTS:
            for kind in flood.sweep(0.01):
                flood.open(kind)

    attacker = threading.Thread(target=churn)
    began, before = time.monotonic(), flood.connects
    attacker.start()
    try:
        check(f.enter_well(player) == "admitted", "the player was not admitted during the flood")
        expected = f.every_activity(player, start)
        player.key("r")
        player.expect(f.HANDED_BACK)
        after = f.town_figures(player)
    finally:
        stop.set()
        attacker.join(timeout=60)
        sampler.join(timeout=60)
    connects, most, took = flood.connects - before, max(seen), time.monotonic() - began
    flood.close()

    for text in BROKEN_FILES:
        check(not re.search(text, player.text()), "the player was shown %r" % text)
    f.check_figures_match(after, f.record_named(ctx.players(host), HERO))
    for k, v in expected.items():
        check(after[k] == v, "after the visit %s is %r, not %r" % (k, after[k], v))
    console = host.console()
    for trouble in ("out of descriptors", "Too many open files"):
        check(trouble not in console, "the console names descriptor trouble: %r" % trouble)
    # The reserve, less what is on its way at a moment: a caller accepted
    # and refused, the second descriptor of an SSH connection, the
    # player's file; the SSH connections' ready set, one for them all; and
    # the descriptors the host keeps open behind the files a visit uses, out
    # of the reserve kept for them (the record read and saved, the visit log
    # read and appended to, IGMLIST.DAT).
    check(most <= NOFILE - RESERVE + 5 + KEPT_FILES,
          "the host held %d of its %d descriptors during the flood" % (most, NOFILE))
    print("flood: %d connects in %.1f s, %d held; host descriptors %d idle, at most %d of %d"
          % (connects, took, held, idle, most, NOFILE))

    # The flood gone, its connections leave and a new caller gets in.
    deadline = time.monotonic() + harness.TIMEOUT
    while host.descriptors() > idle:
        check(time.monotonic() < deadline, "the host still holds %d descriptors, %d before the flood"
              % (host.descriptors(), idle))
        time.sleep(0.05)
    newcomer = ctx.connect(host, "newcomer")
    f.sign_up(newcomer, "Latecomer", "after-the-flood")
    player.key("q")
    player.expect(f.HOST_MENU)


if __name__ == "__main__":
    harness.run(scenario)
