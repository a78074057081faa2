"""A character belongs to one account. The operator's `play` makes a
character under `sysop`; nobody signs up as SysOp afterwards. An account
line whose hash was cut keeps its user-id taken (and logs nobody on); one
with CRLF line ends still logs its user on; the file is rewritten with bare
line feeds; the console names the unusable line once."""

import ctypes
import ctypes.util
import subprocess

import harness
import flows as f
from harness import check

TAKEN = r"That user-id is taken\."


def argon2id(password):
    """A hash as the host makes them, at libsodium's lowest cost."""
    sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
    check(sodium.sodium_init() >= 0, "libsodium did not start")
    out = ctypes.create_string_buffer(128)
    pw = password.encode()
    check(sodium.crypto_pwhash_str_alg(out, pw, ctypes.c_ulonglong(len(pw)), ctypes.c_ulonglong(1),
                                       ctypes.c_size_t(8192), ctypes.c_int(2)) == 0, "libsodium could not hash")
    return out.value.decode()


def refused_sign_up(s, userid):
    s.line(userid)
    s.expect(TAKEN)
    s.expect(r"Choose a user-id .*?: ")


def scenario(ctx):
    host = ctx.start_host(channels=2)
    check(host.stop() == 0, "the host did not stop cleanly")

    # The operator plays at the console and makes a character.
    keys = b"1" + b"Olga\r" + b"f" + b"1" + b"q" + b"x"
    run = subprocess.run([ctx.host_binary, "play", "--data", host.data_dir], input=keys,
                         capture_output=True, timeout=harness.TIMEOUT)
    check(run.returncode == 0, "play failed: %r" % run.stderr)
    olga = f.record_named(ctx.players(host), "Olga")

    # A cut hash and CRLF line ends, as a damaged or hand-edited file has.
    cut = argon2id("carols-password")
    with open(host.path("accounts"), "wb") as out:
        out.write(("carol\t%s\r\n" % cut[:len(cut) // 2]).encode())
        out.write(("dave\t%s\r\n" % argon2id("daves-password")).encode())
    host.start()
    named = host.wait_console(r"accounts:1: .*carol.*stays taken")
    check(host.console().count("accounts:1:") == 1, "the unusable line was named more than once")
    check(named is not None, "the console did not name the unusable line")

    s = ctx.connect(host, "newcomer")
    s.expect(f.ASK_USERID)
    s.line("NEW")
    s.expect(r"Choose a user-id .*?: ")
    for userid in ("SysOp", "sysop", "carol", "CAROL"):
        refused_sign_up(s, userid)
    s.line("")
    # carol logs on nowhere, with the usual answer.
    s.expect(f.ASK_USERID)
    s.line("carol")
    s.expect(f.ASK_PASSWORD)
    s.line("carols-password")
    s.expect(f.WRONG_PASSWORD)
    check("Main menu" not in s.text(), "the cut hash let carol in")
    # dave's CRLF line is an account like any other.
    f.log_on(s, "dave", "daves-password")
    s.key("x")
    check(s.closed(), "logging off did not close the connection")

    s = ctx.connect(host, "erin")
    f.sign_up(s, "erin", "erins-password")
    s.key("x")
    check(s.closed(), "logging off did not close the connection")
    with open(host.path("accounts"), "rb") as accounts:
        text = accounts.read()
    check(b"\r" not in text, "the accounts file was rewritten with carriage returns")
    check(text.startswith(b"carol\t") and b"\ndave\t" in text and b"\nerin\t" in text,
          "the accounts file lost a line: %r" % text)
    check(f.record_named(ctx.players(host), "Olga") == olga, "the operator's character changed")


if __name__ == "__main__":
    harness.run(scenario)
