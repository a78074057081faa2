"""`obrix-host play` on a real pseudo-terminal: one key at a time in raw
mode, CR LF line ends, and the terminal's settings back as they were after
every way out (log-off, SIGTERM, Ctrl-C); SIGUSR1 runs the midnight event.
Also the plain-pipe case and the errors that stop it before the session.

    python3 tests/play_test.py build/a/bin/obrix-host
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import pexpect

HOST = None
TIMEOUT = 20  # seconds for any one answer; generous for sanitizer builds

# Prints the terminal settings, runs the session, prints its exit code and
# the settings again.
WRAPPER = 'stty -g; "$0" play --data "$1" --user "$2"; echo "rc=$?"; stty -g'

# A well-formed Argon2id hash at the library's lowest cost.
ACCOUNT_HASH = "$argon2id$v=19$m=8,t=1,p=1$aIWMV5ftlxXd7sCqdoVHjA$F7Ypo+N8oKCLSzRva6KqWtsZnvyLtV2eAFmFC1Sgr/U"


def command_of(pid):
    """The command name of a process, or "" once it has gone."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def children_of(pid):
    """Process ids whose parent is pid, read from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces: the fields after it start at ")".
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


class PlayTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="obrix-play-")
        self.data = os.path.join(self.dir, "data")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def add_account(self, userid):
        """An account line as sign-up writes one (the password does not
        matter here: play logs on without one)."""
        os.makedirs(self.data, exist_ok=True)
        with open(os.path.join(self.data, "accounts"), "a") as f:
            f.write(userid + "\t" + ACCOUNT_HASH + "\n")

    def session(self, user="sysop"):
        child = pexpect.spawn("bash", ["--norc", "--noprofile", "-c", WRAPPER, HOST, self.data, user],
                              encoding="latin-1", timeout=TIMEOUT)
        child.expect(r"(\S+)\r\n")
        before = child.match.group(1)
        child.expect_exact("Your choice: ")
        return child, before

    def finish(self, child, before):
        child.expect(r"rc=(\d+)\r\n(\S+)\r\n")
        code, after = child.match.group(1), child.match.group(2)
        child.expect(pexpect.EOF)
        self.assertEqual(code, "0")
        self.assertEqual(after, before, "terminal settings not restored")

    def test_keys_act_at_once_and_log_off_restores_the_terminal(self):
        self.add_account("Tester")
        child, before = self.session("tester")  # the account's own spelling is used
        # No Enter needed: the key is taken as it is pressed, the prompt
        # shown again on a new line (CR LF).
        child.send("z")
        child.expect_exact("\r\nYour choice: ")
        child.send("x")
        child.expect_exact("Goodbye, Tester.\r\n")
        self.finish(child, before)

    def test_stop_signals_shut_down_and_restore_the_terminal(self):
        for how in ("SIGTERM", "Ctrl-C"):
            with self.subTest(how):
                child, before = self.session()
                if how == "SIGTERM":
                    os.kill(self.host_pid(child), signal.SIGTERM)
                else:
                    child.sendcontrol("c")
                child.expect_exact("The host is shutting down.\r\n")
                self.finish(child, before)

    def host_pid(self, child):
        deadline = time.time() + TIMEOUT
        while not children_of(child.pid) and time.time() < deadline:
            time.sleep(0.05)
        pids = children_of(child.pid)
        self.assertEqual(len(pids), 1)
        return pids[0]

    def test_output_that_no_one_reads_any_more_ends_the_session_cleanly(self):
        # Standard output goes through a pipe whose reader leaves once the
        # session has shown its menu; the next key's answer finds no reader.
        # The reader says it is going, so the wait below cannot end before
        # it was even started.
        wrapper = ('stty -g; "$0" play --data "$1" | { grep -q "Main menu"; echo "reader going" >&2; }; '
                   'echo "rc=${PIPESTATUS[0]}"; stty -g')
        child = pexpect.spawn("bash", ["--norc", "--noprofile", "-c", wrapper, HOST, self.data],
                              encoding="latin-1", timeout=TIMEOUT)
        child.expect(r"(\S+)\r\n")
        before = child.match.group(1)
        child.expect("reader going")
        def only_the_host_left():
            return [command_of(pid) for pid in children_of(child.pid)] == ["obrix-host"]
        deadline = time.time() + TIMEOUT
        while not only_the_host_left() and time.time() < deadline:
            time.sleep(0.05)
        self.assertTrue(only_the_host_left(), "the reader did not leave")
        child.send("z")
        self.finish(child, before)

    def test_sigusr1_runs_the_midnight_event(self):
        # The Glimmerwell's midnight routine deletes its visit log.
        child, before = self.session()
        log = os.path.join(self.data, "obrix.dat")
        with open(log, "w") as f:
            f.write("sysop\nHALDRIM\n")
        os.kill(self.host_pid(child), signal.SIGUSR1)
        deadline = time.time() + TIMEOUT
        while os.path.exists(log) and time.time() < deadline:
            time.sleep(0.05)
        self.assertFalse(os.path.exists(log))
        child.send("x")
        self.finish(child, before)

    def test_plain_pipe_ends_with_log_off_or_end_of_input(self):
        # A pipe, and a regular file, which the loop cannot wait for: read
        # a piece at a time instead.
        for keys, given in ((b"zx", "pipe"), (b"z", "pipe"), (b"zx", "file"), (b"z", "file")):
            with self.subTest(keys=keys, given=given):
                if given == "pipe":
                    run = subprocess.run([HOST, "play", "--data", self.data], input=keys,
                                         capture_output=True, timeout=TIMEOUT)
                else:
                    path = os.path.join(self.dir, "keys")
                    with open(path, "wb") as f:
                        f.write(keys)
                    with open(path, "rb") as stdin:
                        run = subprocess.run([HOST, "play", "--data", self.data], stdin=stdin,
                                             capture_output=True, timeout=TIMEOUT)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn(b"\r\nYour choice: z\r\nYour choice: ", run.stdout)  # the key echoed
                self.assertEqual(b"Goodbye, sysop." in run.stdout, keys.endswith(b"x"))

    def test_escape_sequences_are_no_keys(self):
        # Arrow, function and Home keys and Alt+key between the keys: only
        # "z" (one more prompt) and "x" (log-off) are taken.
        keys = b"\x1b[A\x1b[24~\x1bOQz\x1b[1;5D\x1bx\x1b[[Ax"
        run = subprocess.run([HOST, "play", "--data", self.data], input=keys,
                             capture_output=True, timeout=TIMEOUT)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.count(b"Your choice: "), 2, run.stdout)
        self.assertIn(b"Goodbye, sysop.", run.stdout)

    def test_the_operator_logs_on_in_any_case(self):
        child, before = self.session("SysOp")
        child.send("x")
        child.expect_exact("Goodbye, sysop.\r\n")
        self.finish(child, before)

    def test_errors_before_the_session_end_it_with_a_message(self):
        not_a_dir = os.path.join(self.dir, "file")
        with open(not_a_dir, "w") as f:
            f.write("x")
        broken = os.path.join(self.dir, "broken")
        os.mkdir(broken)
        with open(os.path.join(broken, "host.toml"), "w") as f:
            f.write("modules = 7\n")
        cases = [
            (["play", "--data", self.data, "--user", ""], b"cannot log on"),
            # Only the operator's user-id or an existing account's, by the
            # rules sign-up keeps.
            (["play", "--data", self.data, "--user", "bad/user"], b"a user-id has 1 to 30"),
            (["play", "--data", self.data, "--user", " lead"], b"a user-id has 1 to 30"),
            (["play", "--data", self.data, "--user", "Nobody"], b"no usable account"),
            (["play", "--data", broken], b"host.toml:1: modules must be a list"),
            (["play", "--data", os.path.join(not_a_dir, "sub")], b"obrix-host: "),
            (["serve", "--channels", "257"], b"--channels"),
            (["play", "--bogus"], b"--bogus"),
            ([], b"which command? serve, play"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                run = subprocess.run([HOST] + args, input=b"", capture_output=True, timeout=TIMEOUT)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(expected, run.stderr + run.stdout)


if __name__ == "__main__":
    HOST = os.path.abspath(sys.argv.pop(1))
    unittest.main()
