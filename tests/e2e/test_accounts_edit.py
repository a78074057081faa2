"""`obrix-host accounts edit` opens the operator's editor on a copy of the
accounts file and puts a good edit in place; a bad edit is refused naming
its line, and the file stays as it was, the edit kept for the operator. It
is refused while a host serves the data directory, and an edit beside it
(the file changed while the copy was open) is not written over. A host
started afterwards logs on the account the edit added."""

import os
import re
import stat
import subprocess
import sys

import flows as f
import harness
from harness import TIMEOUT, check
from test_accounts_owned import argon2id

# The editor: appends $EDIT_APPEND to the copy, writes $EDIT_BESIDE into the
# real accounts file as a hand edit beside this one would, and ends with
# $EDIT_STATUS.
EDITOR = r"""
import os, sys
copy = sys.argv[1]
if os.environ.get("EDIT_APPEND"):
    with open(copy, "a") as out:
        out.write(os.environ["EDIT_APPEND"])
if os.environ.get("EDIT_BESIDE"):
    with open(os.environ["EDIT_ACCOUNTS"], "a") as out:
        out.write(os.environ["EDIT_BESIDE"])
sys.exit(int(os.environ.get("EDIT_STATUS", "0")))
"""


def edit(ctx, host, append="", beside="", status=0):
    env = dict(os.environ, VISUAL="%s %s" % (sys.executable, ctx.editor), EDIT_APPEND=append,
               EDIT_BESIDE=beside, EDIT_STATUS=str(status), EDIT_ACCOUNTS=host.path("accounts"))
    return subprocess.run([ctx.host_binary, "accounts", "edit", "--data", host.data_dir], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)


def accounts(host):
    with open(host.path("accounts"), "rb") as f:
        return f.read()


def scenario(ctx):
    ctx.editor = os.path.join(ctx.scratch, "editor.py")
    with open(ctx.editor, "w") as out:
        out.write(EDITOR)
    alice = argon2id("alices-password")
    carol = argon2id("carols-password")

    host = ctx.start_host()
    s = ctx.connect(host, "bob")
    f.sign_up(s, "bob", "bobs-password")
    s.key("x")
    done = edit(ctx, host, append="alice\t%s\n" % alice)
    err = done.stderr.decode()
    check(done.returncode != 0 and "obrix-host serve" in err and "stop the host" in err,
          "an edit beside a serving host was not refused: %r" % err)
    check(b"alice" not in accounts(host), "an edit refused while serving changed the file")
    check(host.stop() == 0, "the host did not stop cleanly")
    original = accounts(host)

    # Bad edits: refused, the first faulty line named, the file as it was and
    # the edit kept where the refusal says.
    cut = carol[:carol.rfind("$") + 11]
    for append, fault in [
        ("junk; not an account\n", r"accounts:2: not a user-id, a TAB and a password hash"),
        ("BOB\t%s\n" % alice, r"accounts:2: user-id \"BOB\" appears again"),
        ("carol\t%s\n" % cut, r"accounts:2: user-id \"carol\" has no usable password hash"),
        ("erin\t%s\n\t%s\n" % (alice, alice), r"accounts:3: not a user-id"),
    ]:
        done = edit(ctx, host, append=append)
        err = done.stderr.decode()
        check(done.returncode == 1, "a bad edit (%s) was not refused: %r" % (fault, err))
        check(re.search(fault + r".*; the accounts file is unchanged", err), "the refusal says %r" % err)
        check(accounts(host) == original, "a refused edit (%s) changed the file" % fault)
        kept = re.search(r"the edit is kept in (\S+)", err)
        check(kept is not None and open(kept.group(1), "rb").read() == original + append.encode(),
              "a refused edit was not kept: %r" % err)
        os.unlink(kept.group(1))

    # An editor that fails, and one that changes nothing.
    done = edit(ctx, host, append="alice\t%s\n" % alice, status=3)
    check(done.returncode == 1 and b"nothing was changed" in done.stderr, "a failed editor: %r" % done.stderr)
    check(accounts(host) == original, "a failed editor's copy was put in place")
    done = edit(ctx, host)
    check(done.returncode == 0 and b"no change" in done.stderr, "an edit of nothing: %r" % done.stderr)

    # A hand edit of the file while the copy was open: neither is lost.
    beside = "dave\t!retired\n"
    done = edit(ctx, host, append="alice\t%s\n" % alice, beside=beside)
    err = done.stderr.decode()
    check(done.returncode == 1 and "changed while it was edited" in err, "an edit beside: %r" % err)
    check(accounts(host) == original + beside.encode(), "the hand edit beside was written over")
    kept = re.search(r"the edit is kept in (\S+)", err)
    check(kept is not None and os.path.exists(kept.group(1)), "the edit beside was not kept: %r" % err)
    os.unlink(kept.group(1))
    original = accounts(host)

    # A good edit: in place whole, for the owner only, no copy left behind.
    added = "alice\t%s\r\n\ncarol\t!retired\n" % alice
    done = edit(ctx, host, append=added)
    check(done.returncode == 0, "a good edit was refused: %r" % done.stderr)
    check(accounts(host) == original + added.encode(), "the edit was not put in place")
    check(stat.S_IMODE(os.stat(host.path("accounts")).st_mode) == 0o600, "the file is not the owner's only")
    check(not re.search(rb"kept in", done.stderr), "a good edit kept a copy: %r" % done.stderr)
    listed = subprocess.run([ctx.host_binary, "accounts", "list", "--data", host.data_dir],
                            capture_output=True, timeout=TIMEOUT)
    check(listed.stdout.decode().splitlines()[:2] == ["bob", "dave\t(deleted; the user-id stays taken)"],
          "accounts list: %r" % listed.stdout)

    host.start()
    s = ctx.connect(host, "alice")
    f.log_on(s, "alice", "alices-password")
    s.key("x")
    check(s.closed(), "logging off did not close the connection")

    # A file of 300 MB is refused by its size, unread, while bob plays on:
    # the log-on is answered, the console says why in one line, and an
    # edit refuses to open it.
    bob = ctx.connect(host, "bob")
    f.log_on(bob, "bob", "bobs-password")
    with open(host.path("accounts"), "r+b") as out:
        out.truncate(300 * 1024 * 1024)
    s = ctx.connect(host, "alice again")
    s.expect(f.ASK_USERID)
    s.line("alice")
    s.expect(f.ASK_PASSWORD)
    s.line("alices-password")
    s.expect(f.WRONG_PASSWORD)
    host.wait_console(r"accounts: 314572800 bytes or more, larger than the 32 MiB an accounts file may have")
    check(host.console().count("larger than the 32 MiB") == 1, "the refusal was named more than once")
    bob.key("x")
    check(bob.closed(), "bob's keys went unanswered beside the large file")
    check(host.stop() == 0, "the host did not stop cleanly")
    done = edit(ctx, host, append="x")
    check(done.returncode == 1 and b"too large" in done.stderr, "an edit of a 300 MB file: %r" % done.stderr)
    check(os.path.getsize(host.path("accounts")) == 300 * 1024 * 1024, "the refused edit changed the file")


if __name__ == "__main__":
    harness.run(scenario)
