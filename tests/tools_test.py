"""The operator's tools as an operator runs them: `obrix-host check` over
broken data directories, `obrix-player check` and `repair` on a damaged
player file, the data directory's lock against a second host, and what
every program says about itself (--version, a wrong command or number).

    /usr/bin/python3 tests/tools_test.py HOST_BINARY PLAYER_BINARY
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import flows  # noqa: E402
import harness  # noqa: E402

HOST = None
PLAYER = None
RECORD = 236
TIMEOUT = 60

# A problem line: a file, maybe a line number, and a reason.
PROBLEM_LINE = re.compile(r"^[^:\s][^:]*(:\d+)?: \S")


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=TIMEOUT,
                          stdin=subprocess.DEVNULL, **kwargs)


def replace_line(path, starts_with, new_line):
    """Replaces the one line of a text file that starts with starts_with."""
    with open(path) as f:
        lines = f.read().split("\n")
    hits = [i for i, line in enumerate(lines) if line.startswith(starts_with)]
    assert len(hits) == 1, (path, starts_with, hits)
    lines[hits[0]] = new_line
    with open(path, "w") as f:
        f.write("\n".join(lines))


def prepend(path, text):
    with open(path) as f:
        rest = f.read()
    with open(path, "w") as f:
        f.write(text + rest)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def append(path, text, mode="a"):
    with open(path, mode) as f:
        f.write(text)


def record(name=b"Arno", weapon=0, armour=0):
    """A player record with a name and gear rows; every other byte zero."""
    r = bytearray(RECORD)
    r[0] = len(name)
    r[1:1 + len(name)] = name
    struct.pack_into("<h", r, 80, weapon)
    struct.pack_into("<h", r, 152, armour)
    return bytes(r)


class Tools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One data directory as the host makes it, copied for each case.
        cls.top = tempfile.mkdtemp(prefix="obrix-tools-")
        cls.clean = os.path.join(cls.top, "clean")
        host = harness.Host(HOST, cls.clean).start()
        host.stop()
        os.remove(os.path.join(cls.clean, "host.lock"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="case-", dir=self.top)
        self.data = os.path.join(self.dir, "data")
        shutil.copytree(self.clean, self.data)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.data, *parts)

    # ---- obrix-host check

    def second_description(self):
        shutil.copy(self.path("OBRIX.MDF"), self.path("TWIN.MDF"))
        replace_line(self.path("host.toml"), "modules = ",
                     'modules = ["HALDRIM.MDF", "OBRIX.MDF", "TWIN.MDF"]')

    def test_check_finds_each_problem_of_a_broken_data_directory(self):
        mcv = lambda: self.path("obrix.mcv")  # noqa: E731
        cases = [
            ("host.toml does not parse", lambda: append(self.path("host.toml"), "modules = [\n"),
             r"^host\.toml:\d+: "),
            ("host.toml has an unknown setting",
             lambda: prepend(self.path("host.toml"), "colour = 1\n"),
             r"^host\.toml:\d+: unknown setting colour"),
            ("a listed description is missing", lambda: os.remove(self.path("OBRIX.MDF")),
             r"^OBRIX\.MDF: module description not found"),
            ("a description names no library",
             lambda: replace_line(self.path("OBRIX.MDF"), "library", 'library = "NONE.so"'),
             r"^OBRIX\.MDF: module library NONE\.so not found"),
            ("a description names no init routine",
             lambda: replace_line(self.path("OBRIX.MDF"), "init", 'init = "_INIT__NONE"'),
             r"^OBRIX\.MDF: OBRIX\.so has no init routine _INIT__NONE"),
            ("a description listed twice",
             lambda: replace_line(self.path("host.toml"), "modules = ",
                                  'modules = ["HALDRIM.MDF", "OBRIX.MDF", "OBRIX.MDF"]'),
             r'^host\.toml:\d+: "OBRIX\.MDF" is listed twice'),
            ("one library under two descriptions", self.second_description,
             r"^TWIN\.MDF: OBRIX\.so is loaded already, by another description file"),
            ("a catalogue refuses a conversion",
             lambda: replace_line(mcv(), "8 = ", '8 = "%n"'),
             r"^obrix\.mcv:\d+: message 8: \"%n\" at offset 0: %n is refused"),
            ("a catalogue is missing", lambda: os.remove(mcv()),
             r"^obrix\.mcv: not found: the Glimmerwell shows none of its messages"),
            ("an empty catalogue", lambda: append(mcv(), "", mode="w"),
             r"^obrix\.mcv: option 2 is missing \(visits allowed: without it every visitor is turned away\)"),
            ("an empty catalogue lacks every message", lambda: append(mcv(), "", mode="w"),
             r"^obrix\.mcv: message 8 is missing: the Glimmerwell shows it, with a text"),
            ("a message gives a number a text conversion",
             lambda: replace_line(mcv(), "8 = ", '8 = "What now, %d? "'),
             r"^obrix\.mcv:\d+: message 8 is shown with a text: \"%d\" at offset 10 got a text"),
            ("a message has a conversion with no value",
             lambda: replace_line(mcv(), "11 = ", '11 = "No %s\\n"'),
             r"^obrix\.mcv:\d+: message 11 is shown with no values: \"%s\" at offset 3 has no value"),
            ("a message is wider than the screen",
             lambda: replace_line(mcv(), "11 = ", '11 = "\\nshort\\n' + "x" * 80 + '\\n"'),
             r"^obrix\.mcv:\d+: message 11, line 3 of its text: 80 columns wide, more than 79"),
            ("the game's catalogue lacks a message",
             lambda: replace_line(self.path("haldrim.mcv"), "15 = ", '99 = """'),
             r"^haldrim\.mcv: message 15 is missing: HALDRIM shows it, with no values; "
             r"the shipped text is shown in its place$"),
            ("an account line that cannot be used",
             lambda: append(self.path("accounts"), "no tab here\n"),
             r"^accounts:1: "),
            ("a player file cut short",
             lambda: append(self.path("HALDRIM", "PLAYER.DAT"), "x" * (RECORD + 17), mode="w"),
             r"^HALDRIM/PLAYER\.DAT: 17 bytes after its 1 whole record .*the town book is damaged.*"
             r"obrix-player repair \S*PLAYER\.DAT$"),
            ("a module list entry names no loaded module",
             lambda: append(self.path("IGMLIST.DAT"), "OTHER\n7\nGo elsewhere\n"),
             r"^IGMLIST\.DAT:\d+: the entry \"OTHER\" names state 7: no loaded module has it"),
            ("a module list entry under the wrong name",
             lambda: append(self.path("IGMLIST.DAT"), "OTHER\n2\nGo elsewhere\n"),
             r"^IGMLIST\.DAT:\d+: the entry \"OTHER\" names state 2, which is the Glimmerwell .*\"OBRIX\""),
            ("a module list entry under the game's number",
             lambda: append(self.path("IGMLIST.DAT"), "OTHER\n1\nGo elsewhere\n"),
             r"^IGMLIST\.DAT:\d+: the entry \"OTHER\" names state 1, which is the game HALDRIM\.MDF itself"),
            ("a module list state line with spaces is read as play reads it",
             lambda: append(self.path("IGMLIST.DAT"), "OTHER\n 7 \nGo elsewhere\n"),
             r"^IGMLIST\.DAT:\d+: the entry \"OTHER\" names state 7: no loaded module has it"),
            ("a module list state line that is no number",
             lambda: append(self.path("IGMLIST.DAT"), "OTHER\nx7\nGo elsewhere\n"),
             r"^IGMLIST\.DAT:\d+: the entry \"OTHER\" has \"x7\" for its state number, not a number"),
            ("a module list entry cut short",
             lambda: append(self.path("IGMLIST.DAT"), "OTHER\n2\n"),
             r"^IGMLIST\.DAT:\d+: the entry \"OTHER\" is cut short"),
            ("a stray hand-over file", lambda: append(self.path("TEMP3.TMP"), "HALDRIM\n0\n"),
             r"^TEMP3\.TMP: a hand-over file that no module has taken"),
        ]
        for what, damage, expected in cases:
            with self.subTest(what):
                shutil.rmtree(self.data)
                shutil.copytree(self.clean, self.data)
                damage()
                got = run(HOST, "check", "--data", self.data)
                self.assertEqual(got.returncode, 1, got.stdout + got.stderr)
                lines = got.stdout.splitlines()
                self.assertTrue(lines, got.stderr)
                for line in lines:
                    self.assertRegex(line, PROBLEM_LINE)
                self.assertTrue(any(re.search(expected, line) for line in lines),
                                "%r not in:\n%s" % (expected, got.stdout))
                self.assertRegex(got.stderr, r"\d+ problems?\n$")

    def test_check_of_a_clean_data_directory_reports_nothing(self):
        got = run(HOST, "check", "--data", self.data)
        self.assertEqual((got.returncode, got.stdout), (0, ""), got.stderr)
        self.assertIn("no problems found", got.stderr)
        # Nothing in the directory was written.
        self.assertFalse(os.path.exists(self.path("host.lock")))

    def test_check_of_a_missing_directory(self):
        got = run(HOST, "check", "--data", os.path.join(self.dir, "none"))
        self.assertEqual(got.returncode, 1)
        self.assertRegex(got.stdout, r"none: no such data directory\n")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "none")))

    def test_start_up_prints_what_check_reports(self):
        append(self.path("HALDRIM", "PLAYER.DAT"), "x" * 20, mode="w")
        replace_line(self.path("obrix.mcv"), "11 = ", '11 = "No %s\\n"')
        host = harness.Host(HOST, self.data)
        try:
            host.start()
            host.wait_console(r"HALDRIM/PLAYER\.DAT: 20 bytes after its 0 whole records .*obrix-player repair")
            host.wait_console(r"obrix\.mcv:\d+: message 11 is shown with no values")
        finally:
            host.stop()

    # ---- obrix-player check and repair

    def write_players(self, data):
        path = self.path("HALDRIM", "PLAYER.DAT")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_player_check_reports_odd_records_and_changes_nothing(self):
        odd = bytearray(record(b"Bryn", weapon=16, armour=-1))
        odd[82] = 21  # weapon_name says 21 characters
        original = record() + bytes(odd) + record(b"Cato", weapon=15, armour=15)[:100]
        path = self.write_players(original)
        got = run(PLAYER, "check", path)
        self.assertEqual(got.returncode, 1, got.stderr)
        lines = got.stdout.splitlines()
        self.assertEqual(len(lines), 4, got.stdout)
        self.assertRegex(lines[0], r"record 1: weapon_number is 16, outside the rows 0 to 15$")
        self.assertRegex(lines[1], r"record 1: armour_number is -1, outside the rows 0 to 15$")
        self.assertRegex(lines[2], r"record 1: weapon_name says it is 21 characters long, more than 20$")
        self.assertRegex(lines[3], r"the last 100 bytes \(from offset 472\) are a cut-short record")
        self.assertEqual(read_bytes(path), original)

        whole = self.write_players(record() + record(b"Cato", weapon=15, armour=15))
        got = run(PLAYER, "check", whole)
        self.assertEqual((got.returncode, got.stdout), (0, ""), got.stderr)
        self.assertIn("2 records, no problems found", got.stderr)

    def test_repair_drops_a_cut_record_after_a_byte_identical_backup(self):
        original = record() + record(b"Bryn") + b"\x07" * 17
        path = self.write_players(original)
        got = run(PLAYER, "repair", path)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertIn("dropped the cut-short last record (17 bytes from offset 472); 2 whole records kept",
                      got.stdout)
        self.assertEqual(read_bytes(path + ".bak"), original)
        self.assertEqual(read_bytes(path), original[:2 * RECORD])
        self.assertEqual(run(HOST, "check", "--data", self.data).returncode, 0)

        # Whole now: nothing more to do, and the backup stays as it was.
        got = run(PLAYER, "repair", path)
        self.assertEqual(got.returncode, 0)
        self.assertIn("nothing to repair: 2 whole records", got.stdout)

        # Cut again, with the earlier backup still there: it is not overwritten.
        append(path, "zz")
        damaged = read_bytes(path)
        got = run(PLAYER, "repair", path)
        self.assertEqual(got.returncode, 1)
        self.assertIn(".bak already exists", got.stderr)
        self.assertEqual(read_bytes(path), damaged)
        self.assertEqual(read_bytes(path + ".bak"), original)

    def test_a_repair_stopped_while_copying_leaves_no_copy_under_the_backup_name(self):
        # The file size limit ends the tool (SIGXFSZ) part way through its
        # copy, as a kill or a full disk would.
        original = (record() + record(b"Bryn")) * 40 + b"\x07" * 17
        path = self.write_players(original)
        limit_kib = 8
        self.assertGreater(len(original), limit_kib * 1024)
        got = subprocess.run(["/bin/sh", "-c", 'ulimit -f %d; exec "$0" repair "$1"' % limit_kib, PLAYER, path],
                             capture_output=True, text=True, timeout=TIMEOUT, stdin=subprocess.DEVNULL)
        self.assertNotEqual(got.returncode, 0, got.stdout)
        self.assertFalse(os.path.exists(path + ".bak"))
        self.assertEqual(read_bytes(path), original)
        left = [n for n in os.listdir(os.path.dirname(path)) if n.startswith("PLAYER.DAT.bak.")]
        self.assertEqual(len(left), 1, left)

        # The next repair is not stopped by what the first one left.
        got = run(PLAYER, "repair", path)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(read_bytes(path + ".bak"), original)
        self.assertEqual(read_bytes(path), original[:80 * RECORD])

    def test_player_tools_name_a_missing_file(self):
        for command in ("check", "repair"):
            with self.subTest(command):
                got = run(PLAYER, command, os.path.join(self.dir, "none.dat"))
                self.assertEqual(got.returncode, 1)
                self.assertIn("none.dat: no such file", got.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "none.dat.bak")))

    # ---- accounts

    def serve(self):
        return harness.Host(HOST, self.data).start()

    def test_a_deleted_account_keeps_its_character_from_a_newcomer(self):
        host = self.serve()
        try:
            s = harness.Session(host.port)
            flows.sign_up(s, "Wren", "first-pass")
            flows.create_character(s, "Wrenna")
            s.close()
            # While a host serves, the host itself answers (and refuses what it cannot do).
            refused = run(HOST, "accounts", "delete", "Nobody", "--data", self.data)
            self.assertEqual(refused.returncode, 1)
            self.assertIn('no account "Nobody" that can log on', refused.stderr)
        finally:
            self.assertEqual(host.stop(), 0)

        listed = run(HOST, "accounts", "list", "--data", self.data)
        self.assertEqual((listed.returncode, listed.stdout), (0, "Wren\n"), listed.stderr)
        deleted = run(HOST, "accounts", "delete", "wren", "--data", self.data)
        self.assertEqual(deleted.returncode, 0, deleted.stderr)
        self.assertIn('account "Wren" deleted', deleted.stdout)
        listed = run(HOST, "accounts", "list", "--data", self.data)
        self.assertRegex(listed.stdout, r"^Wren\t\(deleted")
        again = run(HOST, "accounts", "delete", "Wren", "--data", self.data)
        self.assertEqual(again.returncode, 1)
        self.assertIn('no account "Wren"', again.stderr)
        # A retired line is no damage.
        checked = run(HOST, "check", "--data", self.data)
        self.assertEqual((checked.returncode, checked.stdout), (0, ""), checked.stderr)

        host = self.serve()
        try:
            s = harness.Session(host.port)
            s.expect(flows.ASK_USERID)
            s.line("new")
            s.expect(r"Choose a user-id .*?: ")
            s.line("WREN")
            s.expect(r"(?i)taken")
            s.expect(r"Choose a user-id .*?: ")
            s.close()
            s = harness.Session(host.port)
            s.expect(flows.ASK_USERID)
            s.line("Wren")
            s.expect(flows.ASK_PASSWORD)
            s.line("first-pass")
            s.expect(flows.WRONG_PASSWORD)
            s.close()
        finally:
            self.assertEqual(host.stop(), 0)
        players = harness.dump_players(PLAYER, self.path("HALDRIM", "PLAYER.DAT"))
        self.assertEqual([r["name"] for r in players["records"]], ["Wrenna"])

    def test_a_new_password_from_standard_input(self):
        host = self.serve()
        try:
            s = harness.Session(host.port)
            flows.sign_up(s, "Ash", "old-secret")
            s.close()
        finally:
            host.stop()
        cases = [
            ("short\n", 1, r"a password has 6 to 64 characters"),
            ("", 1, r"no password given"),
            ("new-secret\r\n", 0, None),
        ]
        for given, status, message in cases:
            with self.subTest(given=given):
                before = read_bytes(self.path("accounts"))
                got = subprocess.run([HOST, "accounts", "password", "ash", "--data", self.data],
                                     input=given, capture_output=True, text=True, timeout=TIMEOUT)
                self.assertEqual(got.returncode, status, got.stderr)
                if message:
                    self.assertRegex(got.stderr, message)
                    self.assertEqual(read_bytes(self.path("accounts")), before)
                else:
                    self.assertIn('password of "Ash" changed', got.stdout)
                self.assertNotIn("secret", got.stdout + got.stderr)
        missing = subprocess.run([HOST, "accounts", "password", "Nobody", "--data", self.data],
                                 input="whatever1\n", capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(missing.returncode, 1)
        self.assertIn('no account "Nobody"', missing.stderr)

        host = self.serve()
        try:
            s = harness.Session(host.port)
            s.expect(flows.ASK_USERID)
            s.line("Ash")
            s.expect(flows.ASK_PASSWORD)
            s.line("old-secret")
            s.expect(flows.WRONG_PASSWORD)
            s.close()
            s = harness.Session(host.port)
            flows.log_on(s, "Ash", "new-secret")
            s.close()
        finally:
            host.stop()

    # ---- one host per data directory

    def test_a_serving_host_locks_out_a_second_host_and_the_writing_tools(self):
        host = harness.Host(HOST, self.data).start()
        try:
            pid = host.proc.pid
            refusal = r"is in use by obrix-host serve \(pid %d\)" % pid
            second = run(HOST, "serve", "--data", self.data, "--port", str(harness.free_port()),
                         "--web-port", "0", "--ssh-port", "0")
            self.assertEqual(second.returncode, 1)
            self.assertRegex(second.stdout, refusal)
            play = run(HOST, "play", "--data", self.data)
            self.assertEqual(play.returncode, 1)
            self.assertRegex(play.stderr, refusal)
            players = self.path("HALDRIM", "PLAYER.DAT")
            append(players, "x")
            repair = run(PLAYER, "repair", players)
            self.assertEqual(repair.returncode, 1)
            self.assertRegex(repair.stderr, refusal)
            self.assertFalse(os.path.exists(players + ".bak"))
            # Looking is not writing: check runs beside the host.
            self.assertIn("town book is damaged", run(HOST, "check", "--data", self.data).stdout)
        finally:
            self.assertEqual(host.stop(), 0)
        # The lock went with the host.
        self.assertEqual(run(PLAYER, "repair", players).returncode, 0)

    # ---- what every program says about itself

    def test_version_help_and_command_line_errors(self):
        for program, name in ((HOST, "obrix-host"), (PLAYER, "obrix-player")):
            with self.subTest(name):
                got = run(program, "--version")
                self.assertEqual(got.returncode, 0)
                self.assertRegex(got.stdout, r"^%s \d+\.\d+(\.\d+)?\n$" % name)
                got = run(program, "--help")
                self.assertEqual(got.returncode, 0)
                self.assertIn("check", got.stdout)
                got = run(program, "frobnicate")
                self.assertEqual(got.returncode, 2)
                self.assertRegex(got.stderr, r'^%s: unknown command "frobnicate"; the commands are ' % name)
        # The load clients and the echo server they are measured against, beside the host.
        for name in ("load_client", "ssh_load_client", "echo_server"):
            with self.subTest(name):
                got = run(os.path.join(os.path.dirname(HOST), name), "--version")
                self.assertEqual(got.returncode, 0)
                self.assertRegex(got.stdout, r"^%s \d+\.\d+(\.\d+)?\n$" % name)
        cases = [
            ((os.path.join(os.path.dirname(HOST), "echo_server"), "--port", "x"), r'--port: "x" is not a number'),
            ((HOST, "serve", "--port", "23x"), r'--port: "23x" is not a number'),
            ((HOST, "serve", "--channels", "many"), r'--channels: "many" is not a number'),
            ((HOST, "serve", "--web-port", "web"), r'--web-port: "web" is not a number'),
            ((HOST, "serve", "--ssh-port", "22a"), r'--ssh-port: "22a" is not a number'),
            ((HOST, "accounts"), r"^obrix-host accounts: which command\? list, delete, password or edit"),
            ((HOST, "accounts", "remove", "Wren"), r'unknown command "remove"; the commands are list, delete'),
            ((HOST, "serve", "--channels", "999"), r"--channels: .*999"),
            ((PLAYER, "dump", "FILE", "--record", "one"), r'--record: "one" is not a number'),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                got = run(*args)
                self.assertEqual(got.returncode, 2, got.stderr)
                self.assertRegex(got.stderr, expected)


    def test_help_names_values_plainly_and_an_unknown_option_the_nearest(self):
        bench = os.path.dirname(HOST)
        commands = [
            ((HOST, "serve"), ["--data DIR ", "--bind ADDR ", "--port PORT ", "--web-bind ADDR ",
                               "--web-port PORT ", "--ssh-bind ADDR ", "--ssh-port PORT ", "--channels N "]),
            ((HOST, "play"), ["--data DIR ", "--user ID "]),
            ((HOST, "check"), ["--data DIR "]),
            ((HOST, "accounts", "list"), ["--data DIR "]),
            ((HOST, "accounts", "delete"), ["--data DIR ", "  ID "]),
            ((HOST, "accounts", "password"), ["--data DIR ", "  ID "]),
            ((PLAYER, "dump"), ["--record N ", "  FILE ", "--json "]),
            ((PLAYER, "check"), ["  FILE "]),
            ((PLAYER, "repair"), ["  FILE "]),
            ((os.path.join(bench, "load_client"),), ["--host ADDR ", "--port N ", "--connections N ", "--key KEY "]),
            ((os.path.join(bench, "ssh_load_client"),), ["--port N ", "--connections N ", "--key KEY "]),
            ((os.path.join(bench, "echo_server"),), ["--bind ADDR ", "--port N "]),
        ]
        for command, shown in commands:
            with self.subTest(command=command[1:]):
                got = run(*command, "--help")
                self.assertEqual(got.returncode, 0, got.stderr)
                for text in shown:
                    self.assertIn(text, got.stdout)
                # No C++ types or check names, no "=default" glued to them.
                self.assertNotRegex(got.stdout, r"\b(U?INT|FLOAT|REQUIRED)\b|:NUMBER|\bin \[|=\S")
        got = run(HOST, "serve", "--help")
        self.assertRegex(got.stdout, r"--port PORT +Telnet port; 1 to 65535, default 2323\n")
        self.assertRegex(got.stdout, r"--data DIR +Data directory; default \./obrix-data\n")

        cases = [  # the command line, the line said, the command whose --help it points to
            ((HOST, "serve", "--prot", "23"), "unknown option --prot; did you mean --port?", "serve"),
            ((HOST, "serve", "--webport=8080"), "unknown option --webport; did you mean --web-port?", "serve"),
            ((HOST, "serve", "--port", "2323", "--chanels", "9"),
             "unknown option --chanels; did you mean --channels?", "serve"),
            ((HOST, "serve", "--data-dir", "x"), "unknown option --data-dir; did you mean --data?", "serve"),
            ((HOST, "play", "--usr", "x"), "unknown option --usr; did you mean --user?", "play"),
            ((HOST, "accounts", "list", "--dat", "x"), "unknown option --dat; did you mean --data?", "accounts list"),
            ((PLAYER, "dump", "F", "--jsn"), "unknown option --jsn; did you mean --json?", "dump"),
            ((HOST, "serve", "--frobnicate"),
             "unknown option --frobnicate; the options are --help, --data, --bind, --port, --web-bind, "
             "--web-port, --ssh-bind, --ssh-port, --channels", "serve"),
            # A value that looks like an option is the option's, not another option.
            ((HOST, "serve", "--bind", "--x", "--prot", "1"), "unknown option --prot; did you mean --port?", "serve"),
        ]
        for args, expected, command in cases:
            with self.subTest(args=args[1:]):
                got = run(*args)
                self.assertEqual(got.returncode, 2, got.stderr)
                name = os.path.basename(args[0])
                self.assertEqual(got.stderr, "%s: %s (see %s %s --help)\n" % (name, expected, name, command))

if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: tools_test.py HOST_BINARY PLAYER_BINARY [unittest options]")
    HOST, PLAYER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    unittest.main()
