"""`obrix-host door` on standard input and output, as boards run it with
their own telnet or pipe handling: through a pseudo-terminal, from DOOR.SYS
(the 52-line form and the older 31-line one) and from DOOR32.SYS with comm
type 0. The terminal is in raw mode for the session and as it was after;
an ASCII caller gets no colour sequences, an ANSI one does; "q" in HALDRIM
ends the door with status 0, and so does a terminal that goes away."""

import os
import re
import signal

import board as b
import flows as f
import harness
from harness import check

# Prints the terminal settings, runs the door, prints its exit code and the
# settings again.
WRAPPER = 'stty -g; "$0" door "$1" --data "$2"; echo "rc=$?"; stty -g'
COLOUR = re.compile(r"\x1b\[[0-9;]*m")


def door_on_pty(ctx, drop_file, data_dir, name):
    s = ctx.spawn(["bash", "--norc", "--noprofile", "-c", WRAPPER, ctx.host_binary, drop_file, data_dir], name)
    before = s.expect(r"^(\S+)\n").group(1)
    return s, before


def quit_door(s, before):
    """"q" in town: the door's status, and the terminal as it was."""
    s.key("q")
    rc = s.expect(r"rc=(\d+)\n").group(1)
    after = s.expect(r"(\S+)\n").group(1)
    check(rc == "0", "the door exited with %s" % rc)
    check(after == before, "the terminal was left as %s, not %s" % (after, before))


def new_character(s, name):
    s.expect(r"Name: ")
    s.line(name)
    s.expect(r"\(M\)ale or \(F\)emale\?")
    s.key("m")
    s.expect(r"Choose 1-3: ")
    s.key("3")
    return f.town_figures(s)


def scenario(ctx):
    data_dir = os.path.join(ctx.scratch, "data")
    cases = [
        # drop file name, its text, character, colour expected
        ("DOOR.SYS", b.door_sys(node=2, alias="Plainsong", graphics="NG"), "Tamsin", False),
        ("Door.Sys", b.door_sys(node=4, name="Old Form", graphics="gr", lines=31), "Oriel", True),
        ("DOOR32.SYS", b.door32(comm=0, handle=0, alias="Local Larch", emulation=0, node=5), "Larch", False),
        ("door32.sys", b.door32(comm=0, handle=0, alias="Ansi Ash", emulation=1, node=6), "Ash", True),
    ]
    for i, (file_name, text, character, colour) in enumerate(cases):
        drop = b.write_drop_file(ctx.scratch, 10 + i, file_name, text)
        s, before = door_on_pty(ctx, drop, data_dir, file_name)
        figures = new_character(s, character)
        check(f.enter_well(s) == "admitted", "%s: the caller was not admitted" % file_name)
        s.key("r")
        s.expect(f.HANDED_BACK)
        f.town_figures(s)
        seen = s.raw
        # The prompts name the caller's board as the way back, never a host.
        text = s.text()
        for way_back in (r"Q alone: back to the board\)\n\s*Name: ",
                         r"\(M\)ale or \(F\)emale\?\" \[Q back to the board\] ",
                         r"walk\?\" \[Q back to the board\]\n",
                         r"Where to, .*?\? \[1-\d+, Q back to the board\] "):
            check(re.search(way_back, text), "%s: no %r" % (file_name, way_back))
        check("back to the host" not in text, "%s: a door's caller was told of a host" % file_name)
        quit_door(s, before)
        check(bool(COLOUR.search(seen)) == colour,
              "%s: colour sequences %s" % (file_name, "missing" if colour else "sent to an ASCII caller"))
        if not colour:
            check("\x1b[" not in seen, "%s: an escape sequence reached an ASCII caller" % file_name)
        check(figures["name"] == character, "%s: the town shows %r" % (file_name, figures["name"]))

    # A terminal that goes away in the middle of a visit ends the door.
    drop = b.write_drop_file(ctx.scratch, 20, "DOOR.SYS", b.door_sys(node=7, alias="Gone"))
    s = ctx.spawn([ctx.host_binary, "door", drop, "--data", data_dir], "terminal gone")
    new_character(s, "Gone")
    check(f.enter_well(s) == "admitted", "the last caller was not admitted")
    s.child.close(force=False)  # the terminal's end closes: the door gets SIGHUP
    check(not s.child.isalive(), "the door outlived its terminal")
    check(s.child.signalstatus is None and s.child.exitstatus == 0,
          "the door did not end by itself (status %r, signal %r)" % (s.child.exitstatus, s.child.signalstatus))
    owners = [r["name"] for r in ctx.players(harness.Host(None, data_dir))["records"]]
    check(owners == ["Tamsin", "Oriel", "Larch", "Ash", "Gone"], "the player file holds %r" % owners)

    # SIGTERM ends the door as a hang-up does: status 0, and the caller,
    # whom the board takes back, hears nothing of a host shutting down.
    drop = b.write_drop_file(ctx.scratch, 21, "DOOR.SYS", b.door_sys(node=8, alias="Stopped"))
    s = ctx.spawn([ctx.host_binary, "door", drop, "--data", data_dir], "stopped")
    s.expect(r"Name: ")
    s.child.kill(signal.SIGTERM)
    check(s.closed(), "the door went on after SIGTERM")
    s.child.close()
    check(s.child.exitstatus == 0, "the door ended with %r after SIGTERM" % s.child.exitstatus)
    check("The host is shutting down" not in s.text(), "the door's caller was told the host shuts down")


if __name__ == "__main__":
    harness.run(scenario)
