"""The minutes a board gives its caller: a caller with 1 minute left is
warned at once and the door ends when the minute is up, as a hang-up ends
it (status 0, what was written kept), with no prompt after its last words;
a caller with none left is told so and let go at once. A door caller left
idle is warned as a telnet caller is, then logged off.

The loop's clock runs SPEED times as fast (the hidden --test-clock-speed),
so a minute passes in a few seconds."""

import os
import re
import time

import board as b
import harness
from harness import check

MINUTE_LEFT = r"You have 1 minute left\."
TIME_UP = r"Your time is up; goodbye\."
IDLE_WARNING = r"No key for a while: you are logged off in (\d+) seconds unless you press one\."
IDLE_GOODBYE = r"No input for too long; goodbye\."
SPEED = 20


def door(ctx, drop, data_dir, name):
    return ctx.spawn([ctx.host_binary, "door", drop, "--data", data_dir,
                      "--test-clock-speed", str(SPEED)], name)


PROMPTS = r"Name: |Where to, |Choose 1-3: |\(M\)ale or"


def prompt_after(s, pattern):
    """A prompt the caller saw after the last match of pattern (the console
    lines that follow on the same terminal are no prompt); None if none."""
    text = s.text()
    m = re.search(PROMPTS, text[[m.end() for m in re.finditer(pattern, text)][-1]:])
    return m and m.group(0)


def time_left(ctx, data_dir):
    drop = b.write_drop_file(ctx.scratch, 1, "DOOR32.SYS", b.door32(comm=0, minutes=0, node=1))
    s = door(ctx, drop, data_dir, "no time")
    s.expect(TIME_UP)
    check(s.closed(), "a caller with no time left was not let go")
    check(prompt_after(s, TIME_UP) is None, "%r came after the time was up" % prompt_after(s, TIME_UP))

    drop = b.write_drop_file(ctx.scratch, 2, "DOOR32.SYS", b.door32(comm=0, minutes=1, node=2))
    began = time.monotonic()
    s = door(ctx, drop, data_dir, "one minute")
    s.expect(r"Name: ")
    s.expect(MINUTE_LEFT)
    s.expect(r"Name: ")  # the prompt again under the warning
    s.line("Brief")
    s.expect(r"\(M\)ale or \(F\)emale\?")
    s.key("f")
    s.expect(r"Choose 1-3: ")
    s.key("2")
    s.expect(r"Where to, Brief\?")
    s.expect(TIME_UP, timeout=30)
    ended = time.monotonic() - began
    check(s.closed(), "the door went on after the time was up")
    s.child.close()
    check(s.child.exitstatus == 0, "the door ended with %r when the time was up" % s.child.exitstatus)
    check(ended >= 60.0 / SPEED, "the minute was up after %.1f s" % ended)
    check("minute left" not in s.text()[s.text().index("Where to"):], "the warning came twice")
    # The last words are the last: no prompt is shown again under them.
    check(prompt_after(s, TIME_UP) is None, "%r came after the time was up" % prompt_after(s, TIME_UP))
    names = [r["name"] for r in ctx.players(harness.Host(None, data_dir))["records"]]
    check(names == ["Brief"], "the player file holds %r" % names)


def idle(ctx, data_dir):
    """idle_seconds = 120: the warning a minute before the log-off, the
    prompt shown again under it with what was typed, then the log-off."""
    path = os.path.join(data_dir, "host.toml")
    with open(path) as f:
        text = f.read()
    text, count = re.subn(r"(?m)^idle_seconds = \d+$", "idle_seconds = 120", text)
    check(count == 1, "host.toml has no idle_seconds line")
    with open(path, "w") as f:
        f.write(text)
    # Another caller: Ann has her character already.
    caller = b.door32(comm=0, minutes=30, node=3, real="Cal Real", alias="Cal")
    drop = b.write_drop_file(ctx.scratch, 3, "DOOR32.SYS", caller)
    s = door(ctx, drop, data_dir, "idle")
    s.expect(r"Name: ")
    s.key("Ma")
    m = s.expect(IDLE_WARNING, timeout=30)
    check(55 <= int(m.group(1)) <= 60, "the warning gives %s seconds" % m.group(1))
    s.expect(r"Name: .*Ma")
    s.expect(IDLE_GOODBYE, timeout=30)
    check(s.closed(), "the idle caller was not logged off")
    s.child.close()
    check(s.child.exitstatus == 0, "the idle door ended with %r" % s.child.exitstatus)


def scenario(ctx):
    data_dir = os.path.join(ctx.scratch, "data")
    time_left(ctx, data_dir)
    idle(ctx, data_dir)


if __name__ == "__main__":
    harness.run(scenario)
