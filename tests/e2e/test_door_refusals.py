"""Drop files `obrix-host door` cannot use are refused before anything is
written: a non-zero status, a line on standard error naming the file, the
line and what is wrong, and no data directory made. A door is refused
too while `serve` holds the data directory."""

import os
import re
import socket
import subprocess

import board as b
import harness
from harness import TIMEOUT, check


def run_door(ctx, drop_file, data_dir, pass_fds=()):
    return subprocess.run([ctx.host_binary, "door", drop_file, "--data", data_dir],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                          pass_fds=pass_fds)


def scenario(ctx):
    data_dir = os.path.join(ctx.scratch, "never-made")
    listener = socket.socket()  # a socket, though no caller's: line 2 may name it
    pipe_read, pipe_write = os.pipe()
    cases = [
        # file name, text, what standard error must say
        ("DOOR32.SYS", b.door32()[:40], r"DOOR32.SYS: line \d+: missing"),
        ("DOOR32.SYS", b.door32(minutes="lots"), r"line 9: the minutes left is not a number"),
        ("DOOR32.SYS", b.door32(node=0), r"line 11: the node number must be 1 to 255, not 0"),
        ("DOOR32.SYS", b.door32(node=256), r"line 11: the node number must be 1 to 255, not 256"),
        ("DOOR32.SYS", b.door32(alias="Ann\x1b[31m"), r"line 7: the alias holds a control character"),
        ("DOOR32.SYS", b.door32(comm=1), r"line 1: comm type 1 \(serial\) is not supported"),
        ("DOOR32.SYS", b.door32(handle=-1), r"line 2: comm type 2 \(telnet\) needs the socket's descriptor"),
        ("DOOR32.SYS", b.door32(handle=pipe_read), r"line 2: descriptor \d+ is not a socket \(a pipe\)"),
        ("DOOR32.SYS", b.door32(handle=250), r"line 2: descriptor 250 is not open"),
        ("DOOR.SYS", b.door_sys(lines=20), r"DOOR.SYS: line 21: missing"),
        ("DOOR.SYS", b.door_sys(graphics="COLOR"), r"line 20: unknown graphics mode \(GR, NG, 7E or RIP\)"),
        ("CHAIN.TXT", b.door_sys(), r"CHAIN.TXT: not a drop file the door reads"),
    ]
    for i, (name, text, error) in enumerate(cases):
        drop = b.write_drop_file(ctx.scratch, i + 1, name, text)
        done = run_door(ctx, drop, data_dir, pass_fds=(listener.fileno(), pipe_read))
        err = done.stderr.decode("latin-1")
        check(done.returncode != 0, "%s was not refused" % error)
        check(drop in err, "the refusal does not name %s: %r" % (drop, err))
        check(re.search(error, err), "the refusal of %r says %r" % (error, err))
        check(done.stdout == b"", "a refused door wrote to its caller: %r" % done.stdout)
        check(not os.path.exists(data_dir), "a refused door wrote the data directory (%s)" % error)
    # A drop file that is a link is followed (a board may set its nodes up
    # so), but a refusal names the line and the fault, never the bytes of
    # whatever it leads to.
    secret = os.path.join(ctx.scratch, "shadow")
    with open(secret, "w") as f:
        f.write("root:$6$Zq8salt$hashhashhash:19000:0:99999:7:::\n" * 12)
    linked = os.path.join(ctx.scratch, "node60", "DOOR32.SYS")
    os.makedirs(os.path.dirname(linked))
    os.symlink(secret, linked)
    done = run_door(ctx, linked, data_dir)
    err = done.stderr.decode("latin-1")
    check(done.returncode != 0, "a link to no drop file was not refused")
    check(re.search(r"DOOR32.SYS: line 1: the comm type is not a number", err),
          "the refusal of a linked file says %r" % err)
    check("root" not in err and "Zq8" not in err, "the refusal repeats the linked file: %r" % err)
    check(not os.path.exists(data_dir), "a refused door wrote the data directory (link)")
    missing = os.path.join(ctx.scratch, "node99", "DOOR32.SYS")
    done = run_door(ctx, missing, data_dir)
    check(done.returncode != 0 and missing in done.stderr.decode(), "a missing drop file was not refused")
    check(not os.path.exists(data_dir), "a door without its drop file wrote the data directory")
    os.close(pipe_read)
    os.close(pipe_write)
    listener.close()

    # The data directory's lock: not while `serve` uses it.
    host = ctx.start_host()
    drop = b.write_drop_file(ctx.scratch, 50, "DOOR.SYS", b.door_sys())
    done = run_door(ctx, drop, host.data_dir)
    err = done.stderr.decode("latin-1")
    check(done.returncode != 0 and "obrix-host serve" in err, "a door ran beside serve: %r" % err)


if __name__ == "__main__":
    harness.run(scenario)
