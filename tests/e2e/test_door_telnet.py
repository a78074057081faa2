"""A caller of another board plays through `obrix-host door`: a stand-in
board takes the call from the real telnet client, negotiates, writes
DOOR32.SYS into the node's directory and starts the door on the caller's
socket. The caller goes straight into HALDRIM, visits the Glimmerwell and
leaves with "q"; the board then has its caller back on the same socket.
The character belongs to the board's caller, not to a host account of the
same name; a second visit the same day is turned away, and a new day (by
midnight.stamp) lets the caller in again. A caller who hangs up ends the door
at once."""

import fcntl
import os
import subprocess

import board as b
import flows as f
import harness
from harness import TIMEOUT, check

RECORD = 236
OWNER = (21, 31)  # offset and bytes of the owner's user-id in a record


def owners(path):
    with open(path, "rb") as data:
        raw = data.read()
    return [raw[i + OWNER[0]:i + OWNER[0] + OWNER[1]].rstrip(b"\0").decode("latin-1")
            for i in range(0, len(raw), RECORD)]


def call(ctx, data_dir, node, alias, name):
    """A telnet caller on a fresh stand-in board, handed to the door; returns
    (board, session, door process)."""
    board = b.Board()
    s = harness.Session(board.port, "%s on node %d" % (alias, node))
    ctx.sessions.append(s)
    board.answer()
    s.expect(r"Welcome to the Stand-in Board\.")
    drop = b.write_drop_file(ctx.scratch, node, "door32.sys",
                             b.door32(handle=board.caller.fileno(), alias=alias, node=node))
    # The board's socket as a board may leave it, blocking; the door shares
    # its flags and must give it back so.
    fd = board.caller.fileno()
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
    door = board.start_door(ctx.host_binary, drop, data_dir)
    return board, s, door


def finish(board, s, door):
    """The door has exited with 0; the board speaks to its caller again."""
    try:
        out, err = door.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        door.kill()
        raise
    check(door.returncode == 0, "the door exited with %d: %s" % (door.returncode, err.decode()))
    check(not fcntl.fcntl(board.caller.fileno(), fcntl.F_GETFL) & os.O_NONBLOCK,
          "the door left the board's socket non-blocking")
    board.caller.sendall(b"\r\nBack at the Stand-in Board.\r\n")
    s.expect(r"Back at the Stand-in Board\.")
    board.close()
    check(s.closed(), "the caller was not let go when the board closed")
    return err.decode("latin-1")


def scenario(ctx):
    data_dir = os.path.join(ctx.scratch, "door-data")
    board, s, door = call(ctx, data_dir, 3, "Annie", "Wren")
    s.expect(r"Name: ")  # no log-on and no main menu first
    s.line("Wren")
    s.expect(r"\(M\)ale or \(F\)emale\?")
    s.key("f")
    s.expect(r"Choose 1-3: ")
    s.key("1")
    start = f.town_figures(s)
    check(f.enter_well(s) == "admitted", "the door's caller was not admitted to the Glimmerwell")
    granted = f.wish_for_gems(s)
    s.key("r")
    s.expect(f.HANDED_BACK)
    figures = f.town_figures(s)
    check(figures["gems"] == start["gems"] + (10 if granted else 0), "the wish's gems were not shown in town")
    f.check_figures_match(figures, f.record_named(ctx.players(harness.Host(None, data_dir)), "Wren"))
    s.key("q")
    console = finish(board, s, door)
    check("Main menu" not in s.text(), "the door's caller saw the host's main menu")
    # A fresh directory has no stamp yet: the first door writes today's and,
    # as a host's start, runs no daily event.
    check("the daily event runs" not in console, "the first door ran a daily event:\n" + console)
    check(os.path.exists(os.path.join(data_dir, "midnight.stamp")), "the first door wrote no midnight.stamp")
    check(not any(n.upper() == "TEMP3.TMP" for n in os.listdir(data_dir)), "TEMP3.TMP was left behind")

    player_file = os.path.join(data_dir, "HALDRIM", "PLAYER.DAT")
    [owner] = owners(player_file)
    check(owner.startswith("Annie@") and len(owner) <= 30, "the character's owner is %r" % owner)

    # The same caller again the same day: the visit log holds, and the
    # daily event does not run again.
    board, s, door = call(ctx, data_dir, 3, "Annie", "Wren")
    f.town_figures(s)
    check(f.enter_well(s) == "turned away", "a second visit on one day was admitted")
    s.key("q")
    console = finish(board, s, door)
    check("the daily event runs" not in console, "the daily event ran twice on one day")

    # A new day: the first door runs the daily event and the caller may
    # visit again. A caller of the same name on another node is the same
    # caller of the board.
    with open(os.path.join(data_dir, "midnight.stamp"), "w") as day:
        day.write("2001-01-01\n")
    board, s, door = call(ctx, data_dir, 9, "ANNIE", "Wren")
    figures = f.town_figures(s)
    check(figures["name"] == "Wren", "the caller on another node got another character")
    check(f.enter_well(s) == "admitted", "a new day did not let the caller visit again")

    # A hang-up in the middle of the visit ends the door at once, through
    # the hang-up path: nothing is left half-written.
    f.offer_at_ledge(s)
    s.drop()
    board.close()  # the board's own descriptor goes too: the caller is gone
    try:
        door.wait(timeout=5)
    except subprocess.TimeoutExpired:
        door.kill()
        raise harness.CheckFailed("the door went on for 5 s after its caller hung up")
    check(door.returncode == 0, "the door exited with %d after a hang-up" % door.returncode)
    check(owners(player_file) == [owner], "the player file changed its records: %r" % owners(player_file))
    record = f.record_named(ctx.players(harness.Host(None, data_dir)), "Wren")
    check(record["gold"] == start["gold"] - 200, "the two offerings were not both paid: %r" % record["gold"])

    # A host account of the same name is not the board's caller.
    host = ctx.start_host(data_name="door-data")
    a = ctx.connect(host, "host account")
    f.sign_up(a, "Annie", "annies-password")
    a.key("1")
    a.expect(r"Name: ")
    a.drop()


if __name__ == "__main__":
    harness.run(scenario)
