"""Sixteen `obrix-host door` processes on one data directory at once, each a
different caller of the stand-in board on a node of their own: half of them
on a telnet socket the board hands over (DOOR32.SYS), half on a
pseudo-terminal (DOOR.SYS, and DOOR32.SYS with comm type 0). They make
their characters at the same moment, then each plays a whole visit of the
Glimmerwell and leaves. While they all play, a second door for one of the
callers is refused with a text, and so is a second door on a node; one
caller's door is killed (SIGKILL) in the middle of the visit and the board
starts the door again for them on the same node. At the end every record is
what its caller last saw in town, each with its own record number and
owner, the visit log holds one line per caller, IGMLIST.DAT one entry for
the Glimmerwell, and the door directory only its turn file."""

import os
import re
import signal
import subprocess
import threading
import time

import board as b
import flows as f
import harness
from harness import TIMEOUT, check

CALLERS = 16
KILLED = 6  # the caller (a telnet one) whose door is killed in the middle of the visit
# How long one caller may take for its whole part; the doors share the
# machine with each other and, in CI, with other tests.
PART_SECONDS = 240


class Caller:
    """One caller of the board on node `index + 1`, through a telnet socket
    (even indexes) or a pseudo-terminal (odd ones)."""

    def __init__(self, ctx, data_dir, index):
        self.ctx = ctx
        self.data_dir = data_dir
        self.index = index
        self.node = index + 1
        self.alias = "Caller %02d" % index
        self.character = "Hero" + chr(ord("A") + index)
        self.telnet = index % 2 == 0
        self.board = None
        self.door = None  # the door's process (telnet callers)
        self.session = None
        self.seen = None  # the figures last shown in town
        self.userid = None

    def drop_file(self):
        if self.telnet:
            return b.write_drop_file(self.ctx.scratch, self.node, "door32.sys",
                                     b.door32(handle=self.board.caller.fileno(), alias=self.alias,
                                              node=self.node))
        if self.index % 4 == 1:
            return b.write_drop_file(self.ctx.scratch, self.node, "DOOR.SYS",
                                     b.door_sys(node=self.node, alias=self.alias))
        return b.write_drop_file(self.ctx.scratch, self.node, "DOOR32.SYS",
                                 b.door32(comm=0, alias=self.alias, node=self.node))

    def start(self):
        """Takes the call (telnet) and starts the door on it."""
        if self.telnet:
            if self.board is None:
                self.board = b.Board()
                self.session = harness.Session(self.board.port, self.alias)
                self.ctx.sessions.append(self.session)
                self.board.answer()
                self.session.expect(r"Welcome to the Stand-in Board\.")
            self.door = self.board.start_door(self.ctx.host_binary, self.drop_file(), self.data_dir)
        else:
            self.session = self.ctx.spawn(
                [self.ctx.host_binary, "door", self.drop_file(), "--data", self.data_dir], self.alias)

    def pid(self):
        return self.door.pid if self.telnet else self.session.child.pid

    def kill(self):
        """SIGKILL to the door; the board is left with its caller."""
        os.kill(self.pid(), signal.SIGKILL)
        if self.telnet:
            self.door.wait(timeout=TIMEOUT)
        else:
            self.session.child.wait()

    def quit(self):
        """"q" in town: the door ends with status 0, and a telnet caller is
        the board's again."""
        s = self.session
        s.key("q")
        if self.telnet:
            try:
                _, err = self.door.communicate(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.door.kill()
                raise harness.CheckFailed("%s: the door did not end after q" % self.alias)
            check(self.door.returncode == 0, "%s: the door exited with %d: %s"
                  % (self.alias, self.door.returncode, err.decode("latin-1")))
            self.board.caller.sendall(b"\r\nBack at the Stand-in Board.\r\n")
            s.expect(r"Back at the Stand-in Board\.")
            self.board.close()
        else:
            check(s.closed(), "%s: the door did not end after q" % self.alias)
            status = s.child.wait()
            check(status == 0, "%s: the door exited with %r" % (self.alias, status))


def new_character(caller, together):
    """Named and given a sex; the class, which makes the record, chosen by
    all callers at once (`together`, a barrier)."""
    s = caller.session
    s.expect(r"Name: ")
    s.line(caller.character)
    s.expect(r"\(M\)ale or \(F\)emale\?")
    s.key("mf"[caller.index % 2])
    s.expect(r"Choose 1-3: ")
    together.wait()
    s.key("123"[caller.index % 3])
    figures = f.town_figures(s)
    check(figures["name"] == caller.character,
          "%s made %s but the town shows %r's figures" % (caller.alias, caller.character, figures["name"]))
    return figures


def visit(caller, start):
    """A whole visit: every activity, back to town; the figures shown."""
    s = caller.session
    check(f.enter_well(s) == "admitted", "%s was not admitted to the Glimmerwell" % caller.alias)
    expected = f.every_activity(s, start)
    s.key("r")
    s.expect(f.HANDED_BACK)
    figures = f.town_figures(s)
    for key, value in expected.items():
        check(figures[key] == value, "%s: the town shows %s = %r after the visit, not %r"
              % (caller.alias, key, figures[key], value))
    return figures


def killed_visit(caller, start):
    """Into the Glimmerwell and an offering at the ledge; the door is killed
    at the next prompt, after the module has kept the payment. The board
    starts the door again for the caller on the same node: neither the node's
    nor the caller's lock file left behind stands in the way, the payment is
    kept, and the day's visit has been had."""
    s = caller.session
    check(f.enter_well(s) == "admitted", "%s was not admitted to the Glimmerwell" % caller.alias)
    granted = f.wish_for_gems(s)
    caller.kill()
    door_dir = os.path.join(caller.data_dir, "door")
    check(os.path.exists(os.path.join(door_dir, "node%d.lock" % caller.node)),
          "the killed door left no node lock file: the restart below tests nothing")
    check(any(n.startswith("caller-") for n in os.listdir(door_dir)),
          "the killed door left no caller lock file")
    caller.start()
    figures = f.town_figures(caller.session)
    check(figures["gold"] == start["gold"] - 100 and figures["gems"] == start["gems"] + (10 if granted else 0),
          "%s: after the kill the town shows %r gold and %r gems, not %r and %r"
          % (caller.alias, figures["gold"], figures["gems"], start["gold"] - 100,
             start["gems"] + (10 if granted else 0)))
    check(f.enter_well(caller.session) == "turned away",
          "%s was let into the Glimmerwell twice in one day" % caller.alias)
    return figures


def refusals(ctx, data_dir, callers):
    """While every node plays: the same caller on another node, and a second
    door on a node in use. Both refused, neither touches the player file."""
    first = callers[0]
    board = b.Board()
    s = harness.Session(board.port, "the same caller again")
    ctx.sessions.append(s)
    board.answer()
    s.expect(r"Welcome to the Stand-in Board\.")
    drop = b.write_drop_file(ctx.scratch, 40, "door32.sys",
                             b.door32(handle=board.caller.fileno(), alias=first.alias.upper(), node=40))
    door = board.start_door(ctx.host_binary, drop, data_dir)
    try:
        _, err = door.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        door.kill()
        raise harness.CheckFailed("a second door for one caller was not refused")
    err = err.decode("latin-1")
    # The caller is told in the name they know; the board's log also hears
    # the user-id.
    said = r'(?i)Caller 00 is already playing on node 1; one node at a time'
    check(door.returncode != 0, "a second door for one caller exited with 0: %s" % err)
    check(re.search(said + r' \(user-id "Caller 00@[0-9a-f]{6}"\)', err),
          "the second door for one caller says %r" % err)
    m = s.expect(said + r'.*\n')
    check("@" not in m.group(0), "the caller was shown %r" % m.group(0))
    board.caller.sendall(b"\r\nBack at the Stand-in Board.\r\n")
    s.expect(r"Back at the Stand-in Board\.")
    board.close()
    check(s.closed(), "the refused caller was not let go when the board closed")

    taken = callers[1]
    drop = b.write_drop_file(ctx.scratch, 41, "DOOR.SYS", b.door_sys(node=taken.node, alias="Stranger"))
    done = subprocess.run([ctx.host_binary, "door", drop, "--data", data_dir], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=TIMEOUT)
    err = done.stderr.decode("latin-1")
    check(done.returncode != 0, "a second door on node %d exited with 0: %s" % (taken.node, err))
    said = "node %d is in use by another door (pid %d); one door per node" % (taken.node, taken.pid())
    check(said in err, "the second door on a node says %r, not %r" % (err, said))
    check(done.stdout == b"", "the refused door wrote to its caller: %r" % done.stdout)


def check_files(ctx, data_dir, callers):
    records = ctx.players(harness.Host(None, data_dir))
    for caller in callers:
        record = f.record_named(records, caller.character)
        f.check_figures_match(caller.seen, record)
        check(re.fullmatch(r"%s@[0-9a-f]{6}" % caller.alias, record["owner"]),
              "%s's character belongs to %r" % (caller.alias, record["owner"]))
        caller.userid = record["owner"]
    numbers = [r["record"] for r in records["records"]]
    owners = [r["owner"] for r in records["records"]]
    check(len(numbers) == CALLERS and len(set(numbers)) == CALLERS,
          "the player file holds the record numbers %r" % numbers)
    check(len(set(owners)) == CALLERS, "the player file's owners are %r" % owners)

    with open(os.path.join(data_dir, "obrix.dat"), "rb") as log:
        lines = log.read().decode("latin-1").split("\n")
    check(lines[-1] == "", "the visit log ends in a half-written line")
    check(sorted(lines[:-1]) == sorted(c.userid + "HALDRIM" for c in callers),
          "the visit log holds %r" % lines[:-1])

    with open(os.path.join(data_dir, "IGMLIST.DAT"), "rb") as igm:
        entries = igm.read().decode("latin-1").replace("\r\n", "\n").split("\n")
    names = entries[0:len(entries) - 1:3]
    check(len(entries) % 3 == 1 and entries[-1] == "", "IGMLIST.DAT is not whole entries: %r" % entries)
    check(len(names) == 2 and names[0] != names[1], "IGMLIST.DAT holds the entries %r" % names)

    check(not [n for n in os.listdir(data_dir) if re.fullmatch(r"(?i)temp\d+\.tmp", n)],
          "hand-over files were left behind: %r" % os.listdir(data_dir))
    check(os.listdir(os.path.join(data_dir, "door")) == ["turn.lock"],
          "the door directory holds %r after the last door" % os.listdir(os.path.join(data_dir, "door")))
    done = subprocess.run([ctx.host_binary, "check", "--data", data_dir], capture_output=True,
                          text=True, timeout=TIMEOUT)
    check(done.returncode == 0, "obrix-host check found problems:\n%s%s" % (done.stdout, done.stderr))


def scenario(ctx):
    data_dir = os.path.join(ctx.scratch, "door-data")
    callers = [Caller(ctx, data_dir, i) for i in range(CALLERS)]
    # Everyone in town, then the refusals, then the visits: all sixteen doors
    # run at once throughout.
    choosing = threading.Barrier(CALLERS, timeout=PART_SECONDS)
    in_town = threading.Barrier(CALLERS + 1, timeout=PART_SECONDS)
    go = threading.Barrier(CALLERS + 1, timeout=PART_SECONDS)
    failures = []

    def part(caller):
        try:
            caller.start()
            start = new_character(caller, choosing)
            in_town.wait()
            go.wait()
            caller.seen = killed_visit(caller, start) if caller.index == KILLED else visit(caller, start)
            caller.quit()
        except threading.BrokenBarrierError:
            failures.append("%s: stopped waiting for the other callers" % caller.alias)
            for barrier in (choosing, in_town, go):
                barrier.abort()
        except Exception as e:  # reported with the caller's name below
            said = str(e)
            failures.append(said if said.startswith(caller.alias) else "%s: %s" % (caller.alias, said))
            for barrier in (choosing, in_town, go):
                barrier.abort()

    started = time.monotonic()
    threads = [threading.Thread(target=part, args=(c,), daemon=True) for c in callers]
    for t in threads:
        t.start()
    try:
        in_town.wait()
        refusals(ctx, data_dir, callers)
        go.wait()
    except threading.BrokenBarrierError:
        pass
    except Exception:
        go.abort()
        raise
    finally:
        for t in threads:
            t.join(max(1, PART_SECONDS - (time.monotonic() - started)))
        for c in callers:
            if c.telnet and c.door and c.door.poll() is None:
                c.door.kill()
            if c.board:
                c.board.close()
    check(not failures, "\n".join(failures))
    check(not any(t.is_alive() for t in threads), "callers were still playing after %d s" % PART_SECONDS)
    check_files(ctx, data_dir, callers)
    print("%d doors: played in %.1f s" % (CALLERS, time.monotonic() - started))


if __name__ == "__main__":
    harness.run(scenario)
