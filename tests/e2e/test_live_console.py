"""The operator's live console against a serving host with real telnet
users: who lists them, a broadcast reaches a user at the main menu and one
in the Glimmerwell and leaves a half-typed line as it was, kick ends a
session at once (named by its user-id, or by --channel: a user-id of digits
is never taken for a channel), accounts password and delete are done by the running host,
status answers JSON, and bad requests on the control socket (garbage, huge
lines, a peer that never reads, a peer of another user) leave the host
serving."""

import json
import os
import socket
import stat
import subprocess
import time

import harness
import flows as f
from harness import check

MESSAGE = "The board goes down at nine tonight for a new disk; " * 2  # wider than a line


def tool(ctx, host, *args, stdin=None):
    return subprocess.run([ctx.host_binary, *args, "--data", host.data_dir], input=stdin,
                          capture_output=True, text=True, timeout=harness.TIMEOUT)


def request(host, line, read=True):
    """One raw request on the control socket; the answer line (or b"" when
    the host closed without one)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(harness.TIMEOUT)
        s.connect(host.path("control.sock"))
        s.sendall(line)
        data = b""
        while read and b"\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        return data


def who(ctx, host):
    out = tool(ctx, host, "who", "--json")
    check(out.returncode == 0, "who failed: %s" % out.stderr)
    return {c["userid"]: c for c in json.loads(out.stdout)["channels"]}


def refused_peer_of_another_user(host):
    """A peer whose uid is neither the host's nor root's is let go without an
    answer. Run as root: a forked child takes the uid of nobody (the socket
    opened to all for that moment, so that the kernel lets it connect and
    the host's own check is what refuses it)."""
    if os.geteuid() != 0:
        print("skipped the other-uid peer: it needs root to take another uid")
        return
    path = host.path("control.sock")
    opened = [os.path.dirname(host.data_dir), host.data_dir]
    modes = [stat.S_IMODE(os.stat(d).st_mode) for d in opened]
    for d in opened:
        os.chmod(d, 0o755)
    os.chmod(path, 0o666)
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        try:
            os.setgid(65534)
            os.setuid(65534)
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(10)
                s.connect(path)
                try:
                    s.sendall(b'{"command":"who"}\n')
                    got = s.recv(65536)
                except (ConnectionResetError, BrokenPipeError):
                    got = b""  # closed unread: refused too
            os.write(write, b"answered" if got else b"refused")
        except Exception as e:
            os.write(write, ("error " + str(e)).encode())
        os._exit(0)
    os.close(write)
    os.waitpid(pid, 0)
    outcome = os.read(read, 4096).decode()
    os.close(read)
    os.chmod(path, 0o600)
    for d, mode in zip(opened, modes):
        os.chmod(d, mode)
    check(outcome == "refused", "a peer of another uid got: %s" % outcome)
    host.wait_console(r"control socket: a caller of uid 65534 refused")


def scenario(ctx):
    # With no host serving, the commands say so.
    idle_dir = os.path.join(ctx.scratch, "idle")
    os.makedirs(idle_dir)
    out = subprocess.run([ctx.host_binary, "who", "--data", idle_dir], capture_output=True, text=True)
    check(out.returncode == 1 and "no host is serving " + idle_dir in out.stderr,
          "who without a host: %r" % out.stderr)

    host = ctx.start_host(channels=8)
    sock = os.lstat(host.path("control.sock"))
    check(stat.S_ISSOCK(sock.st_mode) and stat.S_IMODE(sock.st_mode) == 0o600,
          "control.sock is %o" % sock.st_mode)

    menu, well, typing, newcomer = (ctx.connect(host, n) for n in ("menu", "well", "typing", "newcomer"))
    f.sign_up(menu, "Alda", "alda-pass")
    f.sign_up(well, "Brim", "brim-pass")
    f.create_character(well, "Brimhild")
    check(f.enter_well(well) == "admitted", "Brim did not reach the Glimmerwell")
    f.sign_up(typing, "Cato", "cato-pass")
    typing.key("1")
    typing.expect(r"Name: ")
    typing.key("Ulf")  # half a name, no Enter yet
    typing.expect(r"Ulf")
    newcomer.expect(f.ASK_USERID)

    on = who(ctx, host)
    check(on["Alda"]["where"] == "main menu", "Alda is at %r" % on["Alda"]["where"])
    check(on["Brim"]["where"] == "Glimmerwell", "Brim is at %r" % on["Brim"]["where"])
    check(on["Cato"]["where"] == "HALDRIM", "Cato is at %r" % on["Cato"]["where"])
    check("logging on" in on and on["logging on"]["where"] == "log-on", "the newcomer: %r" % on)
    check(all(c["kind"] == "telnet" and c["address"] == "127.0.0.1" for c in on.values()), "who: %r" % on)
    text = tool(ctx, host, "who")
    check(text.returncode == 0 and "Alda" in text.stdout and "Glimmerwell" in text.stdout, text.stdout)

    # The broadcast: on lines of its own, wrapped, for every logged-on user.
    out = tool(ctx, host, "broadcast", MESSAGE)
    check(out.returncode == 0 and "told 3 users" in out.stdout, "broadcast: %r %r" % (out.stdout, out.stderr))
    words = ("Message from the operator: " + MESSAGE).split()
    for s in (menu, well, typing):
        m = s.expect(r"\nMessage from the operator: [^\n]*\n[^\n]*\n")
        lines = m.group(0).strip("\n").split("\n")
        check(all(len(line) <= 79 for line in lines) and " ".join(lines).split() == words,
              "%s saw the message as %r" % (s.name, lines))
    check("Message from the operator" not in newcomer.text(), "a caller still logging on saw the broadcast")
    typing.expect(r"Name: Ulf")  # the half-typed line shown again
    well.expect(f.WELL_PROMPT)
    typing.line("ric")
    typing.expect(r"\(M\)ale or \(F\)emale\?")
    typing.key("m")
    typing.expect(r"Choose 1-3: ")
    typing.key("1")
    check(f.town_figures(typing)["name"] == "Ulfric", "the half-typed name did not survive the broadcast")

    # Kick: told why, and the session is over within a second.
    out = tool(ctx, host, "kick", "alda", "--reason", "Spamming the board.")
    check(out.returncode == 0, "kick: %r" % out.stderr)
    began = time.monotonic()
    menu.expect(r"Spamming the board\.")
    check(menu.closed(timeout=2) and time.monotonic() - began < 2.5, "the kicked session did not end")
    check("Alda" not in who(ctx, host), "Alda is still listed")
    check(tool(ctx, host, "kick", "nobody-here").returncode == 1, "a kick of nobody succeeded")

    # A channel is named by --channel only: a user-id made of digits is a
    # user-id, even when a session holds the channel of that number.
    on = who(ctx, host)
    cato = on["Cato"]["channel"]
    out = tool(ctx, host, "kick", str(cato))
    check(out.returncode == 1 and ('no session of "%d"' % cato) in out.stderr,
          "kick %d: %r %r" % (cato, out.stdout, out.stderr))
    check("Cato" in who(ctx, host), "kick %d ended Cato's session on channel %d" % (cato, cato))
    for args in ((), ("Cato", "--channel", str(cato)), ("--channel", "x")):
        out = tool(ctx, host, "kick", *args)
        check(out.returncode != 0 and "Cato" in who(ctx, host), "kick %r: %r" % (args, out.stderr))
    out = tool(ctx, host, "kick", "--channel", str(on["logging on"]["channel"]))
    check(out.returncode == 0 and "ended" in out.stdout, "kick --channel: %r" % out.stderr)
    newcomer.expect(r"The operator has ended your session\.")
    check(newcomer.closed(timeout=2), "the session kicked by its channel did not end")
    out = tool(ctx, host, "kick", "--channel", "200")
    check(out.returncode == 1 and "no session on channel 200" in out.stderr, "kick --channel 200: %r" % out.stderr)
    check(b"either" in request(host, b'{"command":"kick","user":"Cato","channel":"1"}\n'),
          "a kick naming a user and a channel passed")
    check(b"takes no" in request(host, b'{"command":"kick","target":"Cato"}\n'), "kick took a target")

    # A new password while the host serves, then a log-on with it.
    owner = os.stat(host.path("accounts"))
    out = tool(ctx, host, "accounts", "password", "Alda", stdin="fresh-pass\n")
    check(out.returncode == 0 and "changed" in out.stdout, "accounts password: %r" % out.stderr)
    again = ctx.connect(host, "again")
    f.log_on(again, "Alda", "fresh-pass")

    # A deleted user on line is logged off first; the file keeps its owner and mode.
    out = tool(ctx, host, "accounts", "delete", "Brim")
    check(out.returncode == 0 and "deleted" in out.stdout, "accounts delete: %r" % out.stderr)
    well.expect(r"The operator has ended your session\.")
    check(well.closed(timeout=2), "the deleted user's session did not end")
    after = os.stat(host.path("accounts"))
    check((after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)) ==
          (owner.st_uid, owner.st_gid, stat.S_IMODE(owner.st_mode)), "accounts changed its owner or mode")
    back = ctx.connect(host, "back")
    back.expect(f.ASK_USERID)
    back.line("Brim")
    back.expect(f.ASK_PASSWORD)
    back.line("brim-pass")
    back.expect(f.WRONG_PASSWORD)

    since = host.mark()
    check(tool(ctx, host, "midnight").returncode == 0, "midnight failed")
    host.wait_console(r"the daily event runs", since)

    status = json.loads(tool(ctx, host, "status", "--json").stdout)
    check(status["ok"] and status["channels_in_use"] >= 3 and status["keys"] > 0 and status["logons"] >= 1
          and status["signups"] == 3 and status["connections"]["telnet"] >= 3, "status: %r" % status)

    # Bad requests: each answered or cut off, and the host serves on.
    check(json.loads(request(host, b"garbage\n"))["ok"] is False, "garbage was not refused")
    check(b'"ok":false' in request(host, b'{"command":"who","command":"who"}\n'), "a member twice passed")
    check(b"at most 4096" in request(host, b"x" * 100000), "a huge line was not refused")
    deaf = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    deaf.connect(host.path("control.sock"))
    deaf.setblocking(False)
    try:
        deaf.send(b'{"command":"who"}\n' * 5000)  # never read
    except (BlockingIOError, BrokenPipeError, ConnectionResetError):
        pass
    began = time.monotonic()
    check(json.loads(request(host, b'{"command":"status"}\n'))["ok"], "status beside a deaf peer")
    check(time.monotonic() - began < 1, "the host was held up by a peer that never reads")
    again.key("z")
    again.expect(f.HOST_MENU)  # a user's key is still answered
    deaf.close()
    refused_peer_of_another_user(host)
    check(json.loads(request(host, b'{"command":"status"}\n'))["ok"], "the host stopped answering")

    # Removed at exit; a link in its place stops the start.
    check(host.stop() == 0, "the host did not stop cleanly")
    check(not os.path.lexists(host.path("control.sock")), "control.sock stayed after the host stopped")
    os.symlink(os.path.join(ctx.scratch, "elsewhere"), host.path("control.sock"))
    try:
        host.start()
        check(False, "the host started with control.sock a link")
    except harness.CheckFailed as e:
        check("exited at start-up" in str(e), str(e))
    check("is not a socket this host made" in host.console(), "the console did not say why")
    os.unlink(host.path("control.sock"))
    # A socket left by a host that died is replaced.
    host.start()
    host.proc.kill()
    host.proc.wait()
    check(os.path.lexists(host.path("control.sock")), "a killed host left no socket to replace")
    host.start()
    check(json.loads(request(host, b'{"command":"status"}\n'))["ok"], "the replaced socket does not answer")

    # A data directory too deep for a socket's name still serves, without
    # the live console, and says so.
    deep = ctx.start_host(channels=2, data_name="d" * 120)
    check(os.path.basename(deep.data_dir) == "d" * 120, deep.data_dir)
    deep.wait_console(r"control\.sock: the path is too long for a socket; who, broadcast")
    caller = ctx.connect(deep, "deep")
    f.sign_up(caller, "Dara", "dara-pass")
    out = tool(ctx, deep, "who")
    check(out.returncode != 0 and "too long" in out.stderr, "who on a deep directory: %r" % out.stderr)


if __name__ == "__main__":
    harness.run(scenario)
