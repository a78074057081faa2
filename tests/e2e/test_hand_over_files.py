"""A hand-over file comes from the session that wrote it. Alys has a
character; a TEMP0.TMP left behind naming her record, whether it was there
before the start or put there while the host runs, or one that a road to no
loaded module would have left, never lets Bob on channel 0 reach her record:
her bytes stay as they were, as `obrix-player dump` shows."""

import os

import harness
import flows as f
from harness import check

NO_HAND_OVER = r"Could not find TEMP0\.TMP to get player info\."
ROAD_CLOSED = r"That road is closed"


def in_main_menu(path, listed):
    """Sets the Glimmerwell's description to be listed in the host's main
    menu or not, as an operator may."""
    with open(path) as f_in:
        lines = [line for line in f_in if not line.startswith("main_menu")]
    lines.append("main_menu = %s\n" % ("true" if listed else "false"))
    with open(path, "w") as f_out:
        f_out.writelines(lines)


def plant(host):
    """The file an attacker leaves: HALDRIM's name and record 0 (Alys's)."""
    with open(host.path("TEMP0.TMP"), "w") as out:
        out.write("HALDRIM\n0\n")


def bob_tries_the_well(ctx, host):
    """Bob on channel 0 picks the Glimmerwell from the host's main menu: told
    nobody handed him over, and back at the menu."""
    s = ctx.connect(host, "bob")
    f.log_on(s, "bob", "bobs-password")
    s.key("2")
    s.expect(NO_HAND_OVER)
    s.expect(f.HOST_MENU)
    check("Alys" not in s.text(), "Bob was shown Alys")
    s.key("x")
    check(s.closed(), "logging off did not close the connection")


def scenario(ctx):
    host = ctx.start_host(channels=2)
    s = ctx.connect(host, "alys")
    f.sign_up(s, "alys", "alys-password")
    # As shipped, the Glimmerwell is reached from HALDRIM only.
    menu = s.text()
    check("1  HALDRIM" in menu and "Glimmerwell" not in menu,
          "the host's main menu lists the Glimmerwell:\n%s" % menu)
    f.create_character(s, "Alys")
    s.key("q")
    s.expect(f.HOST_MENU)
    s.key("x")
    check(s.closed(), "logging off did not close the connection")
    alys = f.record_named(ctx.players(host), "Alys")

    # A file left while the host was down is gone at the start; the
    # Glimmerwell is listed in the main menu now, to try the way in.
    check(host.stop() == 0, "the host did not stop cleanly")
    plant(host)
    in_main_menu(host.path("OBRIX.MDF"), True)
    host.start()
    check(not os.path.exists(host.path("TEMP0.TMP")), "TEMP0.TMP survived the start")

    # One put there while the host runs goes when Bob's session begins.
    s = ctx.connect(host, "bob")
    s.expect(f.ASK_USERID)
    plant(host)
    s.line("new")
    f.choose_account(s, "bob", "bobs-password")
    check(not os.path.exists(host.path("TEMP0.TMP")), "TEMP0.TMP survived Bob's log-on")
    s.key("2")
    s.expect(NO_HAND_OVER)
    s.expect(f.HOST_MENU)
    s.key("x")
    check(s.closed(), "logging off did not close the connection")
    check(f.record_named(ctx.players(host), "Alys") == alys, "Alys's record changed")

    # A road to a state no loaded module has: Alys is told it is closed and
    # stays in the town, and no file is left for channel 0.
    s = ctx.connect(host, "alys again")
    f.log_on(s, "alys", "alys-password")
    with open(host.path("IGMLIST.DAT"), "a") as out:
        out.write("DEAD\n99\n`2A road to nowhere\n")
    s.key("1")
    s.expect(r"A road to nowhere")
    s.expect(f.TOWN_PROMPT)
    s.key("2")
    s.expect(ROAD_CLOSED)
    s.expect(f.TOWN_PROMPT)
    check(not os.path.exists(host.path("TEMP0.TMP")), "the closed road left TEMP0.TMP behind")
    s.key("q")
    s.expect(f.HOST_MENU)
    s.key("x")
    check(s.closed(), "logging off did not close the connection")
    bob_tries_the_well(ctx, host)
    check(f.record_named(ctx.players(host), "Alys") == alys, "Alys's record changed")


if __name__ == "__main__":
    harness.run(scenario)
