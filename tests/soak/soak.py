"""The bounded soak: many connections playing whole visits at once against
the real `obrix-host serve`, with random drops at every step, reconnects
and the midnight event every few seconds; optionally SIGKILL of the host at
random moments and a restart. Afterwards every player record is checked
against what its own connection was shown, and the data directory, the
channels and the host's memory and descriptors are checked too.

    /usr/bin/python3 tests/soak/soak.py --host-binary build/default/bin/obrix-host \\
        --player-binary build/default/bin/obrix-player [--seconds 300] [--connections 256] [--kill]

The data directory holds the shipped files with both catalogues replaced by
texts that name their message and values ("<W17:4>" is the Glimmerwell's
message 17 with the value 4, "<H9:...>" HALDRIM's figures), so a connection
reads exactly which outcome it was shown. Each connection keeps a model of
its character's whole record (records.py): every byte that the character's
making and the outcomes it was shown tell. HALDRIM shows the figures on
every entry and after every visit, and each showing is compared with the
model. While a key's answer is on its way, the record may be the one
before the key or one that the key's action can make from it; a drop that
leaves the answer unseen keeps that choice until the next showing.

With --kill, right after each kill (the host dead, before the restart)
every record of the player file is read and checked against its
connection's model: byte for byte as it was for a connection with no
change on its way, else before or after that change; records of no
connection must not exist. The model then goes on from what the file
holds. Half the kills wait for a key that can change a record to go out.

Exit status 0 when every check held; the figures of the run are printed
either way.
"""

import argparse
import asyncio
import ctypes
import ctypes.util
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import tomllib

import records  # beside this file

try:
    import websockets  # Debian's python3-websockets
except ImportError:
    websockets = None

RECORD_SIZE = 236
PASSWORD = "soak-password"
ANSWER_TIMEOUT = 30.0  # seconds for one answer; generous for sanitizer builds

IAC, SB, SE = 255, 250, 240

# ---------------------------------------------------------------- set-up


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cheap_hash(password):
    """An Argon2id hash string at the library's lowest cost, made with the
    host's own libsodium: checking it costs microseconds, so reconnects
    are not limited by log-on hashing. The hash names its own cost."""
    sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
    if sodium.sodium_init() < 0:
        raise RuntimeError("libsodium did not start")
    out = ctypes.create_string_buffer(128)
    pw = password.encode()
    # crypto_pwhash_OPSLIMIT_MIN 1, crypto_pwhash_MEMLIMIT_MIN 8192, ALG_ARGON2ID13 2
    if sodium.crypto_pwhash_str_alg(out, pw, ctypes.c_ulonglong(len(pw)), ctypes.c_ulonglong(1),
                                    ctypes.c_size_t(8192), ctypes.c_int(2)) != 0:
        raise RuntimeError("libsodium could not hash")
    return out.value.decode()


_CONVERSION = re.compile(r"%%|%[-+ #0]*\d*(?:\.\d+)?[sdiuxXc]")


def tokenised(catalogue_text, prefix):
    """The catalogue with every message replaced by "<prefix N:values>"."""
    parsed = tomllib.loads(catalogue_text)
    lines = []
    if "options" in parsed:
        lines.append("[options]")
        for key, value in parsed["options"].items():
            lines.append("%s = %s" % (key, "true" if value else "false"))
    lines.append("[messages]")
    for key, text in parsed.get("messages", {}).items():
        uncoloured = re.sub(r"`r.|`.", "", text, flags=re.S)  # "`%" is a colour, not a conversion
        conversions = [c for c in _CONVERSION.findall(uncoloured) if c != "%%"]
        # Long tokens are broken over lines, as catalogue lines are kept
        # within 79 columns.
        joined = "|".join(conversions)
        if len(joined) > 40:
            joined = "|\\n".join(conversions)
        token = "<%s%s%s>" % (prefix, key, (":" + joined) if conversions else "")
        lines.append('%s = "%s"' % (key, token))
    return "\n".join(lines) + "\n"


def serve_supports(host_binary, option):
    out = subprocess.run([host_binary, "serve", "--help"], capture_output=True, text=True).stdout
    return option in out


def prepare_data_dir(args, data):
    """The shipped files (made by the host itself), then the soak's own
    catalogues, accounts and settings."""
    port = free_port()
    host = subprocess.Popen([args.host_binary, "serve", "--data", data, "--port", str(port)]
                            + off_options(args.host_binary),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 30
    while not os.path.exists(os.path.join(data, "IGMLIST.DAT")) and time.time() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)
    host.send_signal(signal.SIGTERM)
    host.wait(timeout=30)
    for name, prefix in (("obrix.mcv", "W"), ("haldrim.mcv", "H")):
        path = os.path.join(data, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(tokenised(text, prefix))
    hash_text = cheap_hash(PASSWORD)
    with open(os.path.join(data, "accounts"), "w") as f:
        for i in range(args.connections):
            f.write("%s\t%s\n" % (userid(i), hash_text))
    os.chmod(os.path.join(data, "accounts"), 0o600)
    config_path = os.path.join(data, "host.toml")
    with open(config_path) as f:
        config = f.read()
    config = re.sub(r"(?m)^logon_idle_seconds = .*$", "logon_idle_seconds = 600", config)
    config = re.sub(r"(?m)^idle_seconds = .*$", "idle_seconds = 3600", config)
    with open(config_path, "w") as f:
        f.write(config)
    # Limits that would slow or refuse a load from one address are turned
    # off where this host has them: in its own [limits] table when the
    # shipped file has one, else in one added.
    limits = ("per_address", "failed_logons", "signups_per_hour", "pre_logon")
    if re.search(r"(?m)^\[limits\]$", config):
        for key in limits:
            if re.search(r"(?m)^%s = " % key, config):
                config = re.sub(r"(?m)^%s = .*$" % key, "%s = 0" % key, config)
            else:
                config = re.sub(r"(?m)^\[limits\]$", "[limits]\n%s = 0" % key, config)
        with open(config_path, "w") as f:
            f.write(config)
        return hash_text
    with open(config_path, "a") as f:
        f.write("\n[limits]\n" + "".join("%s = 0\n" % key for key in limits))
    check = subprocess.run([args.host_binary, "check", "--data", data], capture_output=True, text=True)
    if "limits" in check.stdout + check.stderr:
        with open(config_path, "w") as f:
            f.write(config)
    return hash_text


def off_options(host_binary):
    """Turns the web and SSH listeners off where this host has them."""
    options = []
    for option in ("--web-port", "--ssh-port"):
        if serve_supports(host_binary, option):
            options += [option, "0"]
    return options


def sanitizer_build(binary):
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def userid(i):
    return "soak%03d" % i


def character(i):
    return "Soak%03d" % i


# ------------------------------------------------------------- the host


class Host:
    def __init__(self, args, data):
        self.args = args
        self.data = data
        self.port = free_port()
        # The web terminal too, where this host has one and the client
        # library is there.
        self.web_port = free_port() if websockets and serve_supports(args.host_binary, "--web-port") else None
        self.proc = None
        self.log = open(os.path.join(os.path.dirname(data), "console.log"), "ab")
        self.starts = 0

    def start(self):
        self.proc = subprocess.Popen(
            [self.args.host_binary, "serve", "--data", self.data, "--port", str(self.port),
             "--channels", str(self.args.channels)] + self.listeners(),
            stdout=self.log, stderr=subprocess.STDOUT)
        self.starts += 1
        deadline = time.time() + 60
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("the host stopped at start-up (exit %s)" % self.proc.returncode)
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    pass
                if self.starts == 1:  # the idle host before any load
                    # The probe's channel is freed at the host's next turn,
                    # and the descriptors the host keeps open behind the
                    # files it read at start-up close after two idle seconds.
                    time.sleep(2.5)
                    self.start_rss, self.start_fds = self.rss_kb(), self.fds()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the host did not listen within 60 s")

    def listeners(self):
        options = []
        if self.web_port is not None:
            options += ["--web-port", str(self.web_port)]
        if serve_supports(self.args.host_binary, "--ssh-port"):
            options += ["--ssh-port", "0"]
        return options

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def fds(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def midnight(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGUSR1)

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                return self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                return None
        return self.proc.returncode if self.proc else None


# ------------------------------------------------------- the figures model
# Each connection's knowledge of its character's record lives in records.py
# beside this file: every byte of it, and what each key can do to it.


def figures_of(values):
    shown = {}
    for field, value in zip(records.FIGURES, values[1:]):
        shown[field] = value if records.LAYOUT[field][2] == "text" else int(value)
    return shown


# ---------------------------------------------------------- connections

TOKEN = re.compile(r"<([WH]\d+)(?::([^<>]*))?>")
PROMPTS = {"W8", "W10", "W21", "W23", "W35", "W38", "W47", "W53", "H2", "H6", "H7", "H13", "H14"}
HOST_TEXTS = {"User-id (or NEW to sign up): ": "userid", "Password: ": "password",
              "Your choice: ": "menu"}
KEYS = {
    "W8": "ddttmmccll??rqz\r",
    "W10": "gtdgtd?x",
    "W21": "fblfbl?x",
    "W23": "yyn\r?x",
    "W35": "vvmg?xn",
    "W38": "gsdckf?\rx",
    "W47": "yyn\r?x",
    "W53": "yyn\r?x",
}


# The offers' texts: which side and which of its rows (0 the current, 1 the
# offered) each names first.
OFFERS = {"W46": ("weapon", 1), "W47": ("weapon", 0), "W52": ("armour", 1), "W53": ("armour", 0)}

# A key that leads from each prompt towards the end of the visit.
LEAVE = {"W8": "q", "W10": "d", "W21": "l", "W23": "n", "W35": "v", "W38": "g", "W47": "n",
         "W53": "n"}


class Stalled(Exception):
    pass


class HostFull(Exception):
    """Refused: every channel taken. A reconnect can come before the host
    has seen the last connection go; it tries again."""


class Connection:
    def __init__(self, soak, index):
        self.soak = soak
        self.index = index
        self.userid = userid(index)
        self.name = character(index)
        self.model = records.Knowledge()
        self.awaiting = False  # a key went out whose whole answer has not come
        self.generation = 0    # the host start this connection was made to
        self.sex_key = None    # the key that answered the game's sex question
        # The exchange offers last shown: side -> [current row, offered row].
        self.offers = {"weapon": [None, None], "armour": [None, None]}
        self.reader = self.writer = None
        self.ws = None
        # Every other connection comes through the web terminal's WebSocket
        # when the host serves one.
        self.web = soak.web_port is not None and index % 2 == 1

    # -- the wire

    def reset(self):
        self.raw = bytearray()
        self.text = ""
        self.scanned = 0
        self.prompt = None      # the last prompt seen: a token or a host text
        self.last_key = None
        self.prompt_before = None

    def strip_telnet(self):
        """Moves the received bytes into text, telnet commands taken out."""
        raw, out, i = self.raw, bytearray(), 0
        while i < len(raw):
            b = raw[i]
            if b != IAC:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(raw):
                break
            c = raw[i + 1]
            if c == IAC:
                out.append(IAC)
                i += 2
            elif 251 <= c <= 254:
                if i + 2 >= len(raw):
                    break
                i += 3
            elif c == SB:
                end = raw.find(bytes([IAC, SE]), i + 2)
                if end < 0:
                    break
                i = end + 2
            else:
                i += 2
        del raw[:i]
        self.text += out.decode("latin-1")

    def scan(self):
        """Reads the outcome tokens and prompts that arrived, in order."""
        for m in TOKEN.finditer(self.text, self.scanned):
            token = m.group(1)
            values = [v.strip("\r\n") for v in (m.group(2) or "").split("|")]
            self.scanned = m.end()
            self.seen(token, values)
        for text, what in HOST_TEXTS.items():
            at = self.text.rfind(text)
            if at >= 0 and at >= self.scanned:
                self.scanned = at + len(text)
                self.prompt = what
        # Keep only what a token still to come may need.
        keep = self.text.rfind("<", self.scanned)
        cut = self.scanned if keep < 0 else min(keep, self.scanned)
        self.text = self.text[cut:]
        self.scanned -= cut

    def seen(self, token, values):
        stats = self.soak.stats
        if token == "H9":
            if len(values) != 1 + len(records.FIGURES):
                self.soak.fail("%s: the town's figures are cut: %r" % (self.userid, values))
                return
            shown = figures_of(values)
            if values[0] != self.name:
                self.soak.fail("%s: the town shows the figures of %r" % (self.userid, values[0]))
            problems, compared = self.model.shown(self.userid, shown)
            for problem in problems:
                self.soak.fail(problem)
            stats["figures shown"] += 1
            stats["figures compared"] += compared
        elif token == "H2":
            for problem in self.model.no_character(self.userid):
                self.soak.fail(problem)
        elif token == "H8" and self.prompt_before == "H7":
            self.model.made(records.created(self.name, self.userid, self.sex_key, self.last_key))
        elif token == "W7" and self.prompt_before in ("H13", "H14"):
            stats["visits admitted"] += 1
            if self.web:
                stats["of them on the web"] += 1
        elif token == "W4":
            stats["visits turned away"] += 1
        elif token[0] == "W":
            acted, change = records.outcome(token, values, self.prompt_before, self.last_key)
            if acted:
                self.model.outcome(change)
                if change is not None:
                    stats["outcomes"] += 1
            side = OFFERS.get(token)
            if side is not None and values:
                self.offers[side[0]][side[1]] = records.row_of(side[0], values[0])
        if token in PROMPTS:
            self.prompt = token

    async def read_until_prompt(self):
        """Reads until an answer ends with a prompt; returns it."""
        self.prompt = None
        deadline = time.monotonic() + ANSWER_TIMEOUT
        while self.prompt is None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Stalled("%s: no answer within %d s; last text %r"
                              % (self.userid, ANSWER_TIMEOUT, self.text[-200:]))
            try:
                data = await asyncio.wait_for(self.receive(), left)
            except asyncio.TimeoutError:
                continue
            if self.generation != self.soak.generation:
                # Bytes the killed host sent before it died: what they tell
                # is in the player file, which was read at the kill.
                raise ConnectionResetError("the host was killed")
            if not data:
                if "full" in self.text.lower():
                    raise HostFull()
                raise ConnectionResetError("closed by the host")
            if self.web:
                self.text += data.decode("utf-8", "replace")
            else:
                self.raw += data
                self.strip_telnet()
            self.scan()
        self.awaiting = False
        self.model.answered()
        return self.prompt

    async def send(self, keys):
        if self.generation != self.soak.generation:
            raise ConnectionResetError("the host was killed")
        self.prompt_before = self.prompt
        self.last_key = keys[-1] if keys else None
        self.awaiting = True
        if self.last_key is not None:
            offers = {side: tuple(rows) for side, rows in self.offers.items()}
            self.model.key_sent(self.prompt, self.last_key, offers,
                                (self.name, self.userid, self.sex_key))
        if self.web:
            try:
                await self.ws.send(keys.encode("utf-8"))
            except websockets.exceptions.ConnectionClosed as e:
                raise ConnectionResetError("closed by the host: %s" % e)
        else:
            self.writer.write(keys.encode("latin-1"))
            await self.writer.drain()
        self.soak.stats["keys"] += len(keys)
        if self.model.flight is not None:
            self.soak.change_sent()

    async def answer(self, keys):
        if self.soak.think:
            await asyncio.sleep(self.soak.rng.uniform(0, 2 * self.soak.think))
        await self.send(keys)
        return await self.read_until_prompt()

    def close(self):
        for end in (self.writer, self.ws):
            if end is not None:
                try:
                    end.transport.abort()
                except Exception:
                    pass
        self.writer = self.reader = self.ws = None

    def open(self):
        return self.writer is not None or self.ws is not None

    async def receive(self):
        """The next bytes from the host; b"" once it has closed."""
        if not self.web:
            return await self.reader.read(65536)
        try:
            message = await self.ws.recv()
        except websockets.exceptions.ConnectionClosed:
            return b""
        return message if isinstance(message, bytes) else message.encode("utf-8")

    async def connect(self):
        self.generation = self.soak.generation
        port = self.soak.host.port
        if not self.web:
            self.reader, self.writer = await asyncio.open_connection("127.0.0.1", port)
            return
        web = self.soak.host.web_port
        try:
            self.ws = await websockets.connect(
                "ws://127.0.0.1:%d/session" % web, origin="http://127.0.0.1:%d" % web,
                ping_interval=None, max_size=None, open_timeout=ANSWER_TIMEOUT, close_timeout=1)
        except websockets.exceptions.WebSocketException as e:
            raise ConnectionResetError("the upgrade failed: %s" % e)

    # -- one session

    def drop_now(self, settled_chance):
        """A random drop: settled (after a whole answer), or in flight
        (right after a key, its answer unread)."""
        r = self.soak.rng.random()
        if r < settled_chance:
            return "settled"
        if r < settled_chance * 1.5:
            return "in flight"
        return None

    async def maybe_drop(self, keys=None):
        how = self.drop_now(self.soak.drop_chance)
        if how is None:
            return False
        if how == "in flight":
            # The answer may change the record unseen: the record is one of
            # those the key can leave until the game shows its figures.
            await self.send(keys or "\r")
            self.model.lost()
            self.awaiting = False
        self.soak.stats["drops " + how] += 1
        self.close()
        return True

    async def session(self):
        soak, rng = self.soak, self.soak.rng
        self.reset()
        await self.connect()
        soak.stats["connections"] += 1
        if await self.read_until_prompt() != "userid":
            raise Stalled("%s: no log-on prompt" % self.userid)
        prompt = await self.answer(self.userid + "\r")
        if prompt == "password":
            prompt = await self.answer(PASSWORD + "\r")
        if prompt != "menu":
            # Still logged on from a connection that has just dropped: the
            # host frees it at the next turn of its loop.
            soak.stats["log-ons refused"] += 1
            self.close()
            await asyncio.sleep(0.2)
            return
        while soak.running():
            if await self.maybe_drop("1"):
                return
            prompt = await self.answer("1")  # into the town
            if prompt == "H2":
                prompt = await self.answer(self.name + "\r")
                self.sex_key = rng.choice("mf")
                prompt = await self.answer(self.sex_key)
                prompt = await self.answer(rng.choice("123"))
            if prompt not in ("H13", "H14"):
                raise Stalled("%s: the town's list did not come (%s)" % (self.userid, prompt))
            if prompt == "H13":
                await self.visit()
                if not self.open():
                    return
            # A player turned away (or back from a visit) waits a little
            # before trying again.
            await asyncio.sleep(rng.uniform(0, 0.5))
            if await self.maybe_drop("q"):
                return
            prompt = await self.answer("q")  # back to the host's menu
            if rng.random() < 0.3:
                await self.send("x")  # log off; the host closes the connection
                soak.stats["log-offs"] += 1
                try:
                    while await asyncio.wait_for(self.receive(), ANSWER_TIMEOUT):
                        pass
                except asyncio.TimeoutError:
                    soak.fail("%s: logged off but the connection stayed open" % self.userid)
                self.close()
                return
        self.close()

    async def visit(self):
        """From the town's list into the Glimmerwell and back."""
        soak, rng = self.soak, self.soak.rng
        if await self.maybe_drop("1"):
            return
        prompt = await self.answer("1")
        steps = 0
        while prompt in KEYS:
            steps += 1
            if steps > 200:
                raise Stalled("%s: the visit did not end (%s)" % (self.userid, prompt))
            if steps > 60 or not soak.running():
                key = LEAVE[prompt]  # on the way out
            else:
                key = rng.choice(KEYS[prompt])
            if await self.maybe_drop(key):
                return
            prompt = await self.answer(key)
        if prompt not in ("H13", "H14"):
            raise Stalled("%s: the visit did not end in the town (%s)" % (self.userid, prompt))

    async def run(self):
        soak = self.soak
        while soak.running():
            try:
                await self.session()
            except HostFull:
                soak.stats["refused: host full"] += 1
                self.close()
                await asyncio.sleep(0.1)
            except (ConnectionError, OSError) as e:
                if not soak.killing:
                    soak.fail("%s: connection lost: %s" % (self.userid, e))
                self.lost()
                await asyncio.sleep(0.5)
            except Stalled as e:
                if not soak.killing:
                    soak.fail(str(e))
                self.lost()
                await asyncio.sleep(0.5)

    def lost(self):
        """The connection went while an answer was on its way: the record
        is one of those the key can leave (unless a kill's look at the file
        has settled it). One that had its whole answer keeps its model: its
        record must be as it was shown."""
        self.model.lost()
        self.awaiting = False
        self.close()


# ------------------------------------------------------------- the soak


class Soak:
    def __init__(self, args, scratch):
        self.args = args
        self.scratch = scratch
        self.data = os.path.join(scratch, "data")
        self.rng = random.Random(args.seed)
        self.stats = {k: 0 for k in (
            "connections", "keys", "visits admitted", "of them on the web", "visits turned away", "outcomes",
            "figures shown", "figures compared", "drops settled", "drops in flight", "log-offs",
            "log-ons refused", "refused: host full", "midnights", "kills", "records checked at kills",
            "keys in flight at kills", "changes in flight at kills", "changed in flight at kills",
            "records checked at end", "unseen answers at end", "bytes lost")}
        self.failures = []
        self.generation = 0  # one more at every kill
        self.kill_due = None  # a kill waiting for a change on its way
        self.end = 0
        self.killing = False
        self.host = None
        self.web_port = None

    def fail(self, message):
        if len(self.failures) < 50:
            print("FAIL:", message, flush=True)
        self.failures.append(message)

    def running(self):
        return time.monotonic() < self.end

    async def events(self):
        """The midnight event every few seconds; with --kill, a SIGKILL of
        the host now and then and a restart."""
        next_kill = time.monotonic() + self.rng.uniform(3, 8)
        while self.running():
            await asyncio.sleep(self.rng.uniform(1.5, 4))
            if not self.running():
                break
            self.host.midnight()
            self.stats["midnights"] += 1
            if self.args.kill and time.monotonic() >= next_kill:
                if self.rng.random() < 0.5:
                    await self.change_on_its_way()
                self.host.kill()
                self.generation += 1
                self.stats["kills"] += 1
                when = "after kill %d" % self.stats["kills"]
                self.check_files_whole(when)
                self.check_records(when, at_kill=True)
                await asyncio.get_running_loop().run_in_executor(None, self.host.start)
                next_kill = time.monotonic() + self.rng.uniform(3, 8)

    async def change_on_its_way(self):
        """Waits (up to 2 s) for a key that can change a record to go out,
        so that the kill catches a change on its way: before the host has
        read the key, between its save and its answer, or with the answer
        unread."""
        self.kill_due = asyncio.get_running_loop().create_future()
        try:
            await asyncio.wait_for(self.kill_due, 2.0)
        except asyncio.TimeoutError:
            pass
        self.kill_due = None

    def change_sent(self):
        if self.kill_due is not None and not self.kill_due.done():
            self.kill_due.set_result(None)

    async def load(self):
        self.end = time.monotonic() + self.args.seconds
        self.killing = self.args.kill
        connections = [Connection(self, i) for i in range(self.args.connections)]
        self.connections = connections
        await asyncio.gather(self.events(), *(c.run() for c in connections))

    async def all_channels_answer(self):
        """Every channel is free again: as many connections as there are
        channels all reach the log-on prompt."""
        async def one():
            reader, writer = await asyncio.open_connection("127.0.0.1", self.host.port)
            text = b""
            try:
                while b"User-id (or NEW to sign up): " not in text:
                    data = await asyncio.wait_for(reader.read(4096), ANSWER_TIMEOUT)
                    if not data:
                        return False
                    text += data
                return True
            except asyncio.TimeoutError:
                return False
            finally:
                writer.close()
        results = await asyncio.gather(*(one() for _ in range(self.args.channels)))
        return sum(results)

    # -- the checks afterwards

    def check_files_whole(self, when):
        data = self.data
        size = os.path.getsize(os.path.join(data, "HALDRIM", "PLAYER.DAT"))
        if size % RECORD_SIZE:
            self.fail("%s: the player file is %d bytes, not whole records" % (when, size))
            self.stats["bytes lost"] += size % RECORD_SIZE
        with open(os.path.join(data, "accounts")) as f:
            accounts = f.read()
        if accounts != self.accounts_text:
            self.fail("%s: the accounts file changed" % when)
        for name in ("obrix.dat", "IGMLIST.DAT"):
            path = os.path.join(data, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    text = f.read()
                if text and not text.endswith(b"\n"):
                    torn = len(text) - text.rfind(b"\n") - 1
                    self.fail("%s: %s ends in a half-written line" % (when, name))
                    self.stats["bytes lost"] += torn
        log = os.path.join(data, "obrix.dat")
        if os.path.exists(log):
            with open(log, "rb") as f:
                lines = f.read().split(b"\n")[:-1]
            for line in lines:
                if not re.fullmatch(rb"soak\d{3}HALDRIM", line):
                    self.fail("%s: the visit log holds %r" % (when, line))
            if len(set(lines)) != len(lines):
                self.fail("%s: the visit log holds a visit twice in one day" % when)

    def player_records(self):
        """The whole records of the player file, each a list of 236 bytes."""
        with open(os.path.join(self.data, "HALDRIM", "PLAYER.DAT"), "rb") as f:
            data = f.read()
        return [list(data[i:i + RECORD_SIZE])
                for i in range(0, len(data) - RECORD_SIZE + 1, RECORD_SIZE)]

    def check_records(self, when, at_kill=False):
        """Every record of the player file against its connection's
        knowledge: byte for byte as it was, or, for a connection whose key
        was on its way (or whose answer went unseen with a drop), one of
        the records that key can leave. Exactly one record per character,
        none that no connection made. Each connection then goes on from
        the record found."""
        by_owner = {}
        for index, record in enumerate(self.player_records()):
            owner = records.get(record, "owner")
            if owner in by_owner:
                self.fail("%s: two records of the user %r (record %d)" % (when, owner, index))
            by_owner[owner] = record
        ours = {c.userid for c in self.connections}
        for owner, record in by_owner.items():
            if owner not in ours:
                self.fail("%s: a record of a character no connection made: %r (user %r)"
                          % (when, records.get(record, "name"), owner))
        s = self.stats
        for c in self.connections:
            allowed = c.model.allowed()
            found = by_owner.get(c.userid)
            if found is None and allowed == [None]:
                continue  # no character yet
            s["records checked at kills" if at_kill else "records checked at end"] += 1
            if at_kill and (c.awaiting or c.model.doubt):
                s["keys in flight at kills"] += 1
            if len(allowed) > 1:
                s["changes in flight at kills" if at_kill else "unseen answers at end"] += 1
                if at_kill and not records.fits(allowed[0], found):
                    s["changed in flight at kills"] += 1
            for problem in records.check("%s: %s" % (when, c.userid), allowed, found):
                self.fail(problem)
            c.model.settle(found)

    def check_dump(self):
        """The tool's reading of the player file is the soak's."""
        out = subprocess.run([self.args.player_binary, "dump",
                              os.path.join(self.data, "HALDRIM", "PLAYER.DAT"), "--json"],
                             capture_output=True, text=True)
        if out.returncode != 0:
            self.fail("obrix-player dump failed: %s" % out.stderr.strip())
            return
        dumped = json.loads(out.stdout)["records"]
        mine = self.player_records()
        if len(dumped) != len(mine):
            self.fail("obrix-player dump shows %d records, the file holds %d" % (len(dumped), len(mine)))
        for d, record in zip(dumped, mine):
            for field in records.LAYOUT:
                if field in d and d[field] != records.get(record, field):
                    self.fail("record %d: obrix-player dump shows %s = %r, the soak reads %r"
                              % (d["record"], field, d[field], records.get(record, field)))

    def run(self):
        args = self.args
        os.makedirs(self.data)
        prepare_data_dir(args, self.data)
        with open(os.path.join(self.data, "accounts")) as f:
            self.accounts_text = f.read()
        self.host = Host(args, self.data)
        self.web_port = self.host.web_port
        self.host.start()
        started = time.monotonic()
        asyncio.run(self.load())
        played = time.monotonic() - started
        time.sleep(1.0)  # the host frees the last channels at its next turns
        free = asyncio.run(self.all_channels_answer())
        if free != args.channels:
            self.fail("only %d of %d channels answered after the load" % (free, args.channels))
        time.sleep(2.5)  # and the descriptors kept behind its files close
        # Against the idle host before the load (a restarted one is the
        # same program on the same files).
        start_rss, start_fds = self.host.start_rss, self.host.start_fds
        end_rss, end_fds = self.host.rss_kb(), self.host.fds()
        leftovers = [n for n in os.listdir(self.data) if re.fullmatch(r"(?i)temp\d+\.tmp", n)]
        if leftovers:
            self.fail("hand-over files left behind: %s" % ", ".join(sorted(leftovers)))
        self.check_files_whole("after the load")
        if end_fds != start_fds:
            self.fail("the host holds %d descriptors, %d at the start" % (end_fds, start_fds))
        grown = end_rss - start_rss
        # A sanitizer build keeps freed memory in quarantine: its size says
        # nothing of leaks, which that build reports itself at exit.
        sanitized = sanitizer_build(args.host_binary)
        if grown > args.rss_growth_kb and not sanitized:
            self.fail("the host's memory grew by %d kB (from %d kB)" % (grown, start_rss))
        status = self.host.stop()
        if status != 0:
            self.fail("the host's exit status was %s" % status)
        self.check_records("at the end")
        self.check_dump()
        check = subprocess.run([args.host_binary, "check", "--data", self.data],
                               capture_output=True, text=True)
        if check.returncode != 0:
            self.fail("obrix-host check found problems:\n" + check.stdout + check.stderr)

        s = self.stats
        web = sum(1 for c in self.connections if c.web)
        print("soak: %d connections (%d telnet, %d web) for %.0f s%s, %d host start(s)"
              % (args.connections, args.connections - web, web, played,
                 " with kills" if args.kill else "", self.host.starts))
        for key, value in s.items():
            print("  %-28s %d" % (key, value))
        print("  %-28s %d kB at the start, %d kB at the end%s" % (
            "host RSS", start_rss, end_rss, " (sanitizer build: not compared)" if sanitized else ""))
        print("  %-28s %d at the start, %d at the end" % ("host descriptors", start_fds, end_fds))
        print("  %-28s %d of %d" % ("channels free", free, args.channels))
        if s["figures compared"] == 0 or s["outcomes"] == 0:
            self.fail("the load checked nothing: no outcome or no figures compared")
        if args.kill and s["records checked at kills"] == 0:
            self.fail("the kills checked no record")
        print("soak: %s" % ("FAILED, %d problems" % len(self.failures) if self.failures else "passed"))
        return 1 if self.failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host-binary", required=True)
    parser.add_argument("--player-binary", required=True)
    parser.add_argument("--seconds", type=float, default=300)
    parser.add_argument("--connections", type=int, default=256)
    parser.add_argument("--kill", action="store_true", help="SIGKILL the host at random moments")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--drop-chance", type=float, default=0.03,
                        help="chance of a drop before each key")
    parser.add_argument("--think-ms", type=float, default=0,
                        help="a player's mean pause before each key (0: none, the most load)")
    parser.add_argument("--rss-growth-kb", type=int, default=16384,
                        help="how much the host's memory may grow over the run")
    parser.add_argument("--keep", action="store_true", help="keep the data directory")
    args = parser.parse_args()
    args.channels = args.connections
    if args.seed is None:
        args.seed = random.randrange(1 << 30)
    print("soak: seed %d" % args.seed, flush=True)
    scratch = tempfile.mkdtemp(prefix="obrix-soak-")
    soak = Soak(args, scratch)
    soak.drop_chance = args.drop_chance
    soak.think = args.think_ms / 1000
    try:
        status = soak.run()
    finally:
        if soak.host is not None and soak.host.proc is not None and soak.host.proc.poll() is None:
            soak.host.proc.kill()
            soak.host.proc.wait()
        if args.keep or (soak.failures and not args.keep):
            print("soak: data directory and console log kept in %s" % scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
