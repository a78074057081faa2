#!/usr/bin/env python3
"""The Debian package on a fresh Debian 12 root: scripts/package builds it
(and a rebuild with a higher revision), `apt-get install ./obrix_*.deb`
installs it there with Debian's packages alone, `obrix-host serve` runs as
the user obrix, a telnet caller signs up and plays; the upgrade keeps every
account, character and operator's file; remove keeps the data; purge leaves
no file of the package, no user and no data. Needs root and Debian's
package sources. Run from the checkout:

    python3 tests/package/install_test.py [--keep-root]
"""

import argparse
import glob
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import flows as f  # noqa: E402
import harness  # noqa: E402
from harness import check  # noqa: E402

import debian_root  # noqa: E402

USERID = "Packager"
PASSWORD = "debian-twelve"
HERO = "Aldith"
DATA = "/var/lib/obrix"
PLAYERS = DATA + "/HALDRIM/PLAYER.DAT"
# A line the operator added to host.toml: the upgrade must keep it.
OPERATOR_LINE = "# the operator's own line, kept across upgrades\n"

started = time.monotonic()


def log(text):
    print("[%5.0f s] %s" % (time.monotonic() - started, text), flush=True)


def build_packages(out):
    """Revision 1, then a rebuild as revision 2; both copied to out."""
    debs = []
    for revision in ("1", "2"):
        subprocess.run([os.path.join(SOURCE, "scripts", "package"), "--revision", revision],
                       check=True, cwd=SOURCE, stdout=subprocess.DEVNULL)
        built = glob.glob(os.path.join(SOURCE, "build", "package", "obrix_*-%s_*.deb" % revision))
        check(len(built) == 1, "scripts/package made %d packages of revision %s" % (len(built), revision))
        debs.append(shutil.copy(built[0], out))
        log("built %s (%d KiB)" % (os.path.basename(built[0]), os.path.getsize(built[0]) // 1024))
    return debs


def install(root, deb):
    shutil.copy(deb, root.at("/tmp"))
    name = os.path.basename(deb)
    root.run(["sh", "-c", "cd /tmp && apt-get install -y -q ./%s" % name])
    os.remove(root.at("/tmp/" + name))
    return root.run(["dpkg-query", "-W", "-f=${Version}", "obrix"]).stdout


def user_line(root, name, file="/etc/passwd"):
    with open(root.at(file)) as lines:
        return [l for l in lines if l.split(":")[0] == name]


def check_installed(root):
    """The layout, the user, the data directory, the unit enabled and
    nothing started."""
    for path in ("/usr/bin/obrix-host", "/usr/bin/obrix-player", "/usr/lib/obrix/HALDRIM.so",
                 "/usr/lib/obrix/OBRIX.so", "/usr/share/obrix/defaults/host.toml",
                 "/usr/share/doc/obrix/operator.md", "/usr/share/doc/obrix/copyright",
                 "/lib/systemd/system/obrix.service"):
        check(os.path.isfile(root.at(path)), "the package did not install %s" % path)
    unit = open(root.at("/lib/systemd/system/obrix.service")).read()
    check("ExecStart=/usr/bin/obrix-host serve --data /var/lib/obrix " in unit,
          "the unit does not run /usr/bin/obrix-host on /var/lib/obrix")
    passwd = user_line(root, "obrix")
    check(len(passwd) == 1, "installing made no user obrix")
    uid = int(passwd[0].split(":")[2])
    check(uid < 1000, "obrix is no system user (uid %d)" % uid)
    st = os.stat(root.at(DATA))
    check(st.st_uid == uid and st.st_mode & 0o777 == 0o700,
          "%s is not obrix's alone (uid %d, mode %o)" % (DATA, st.st_uid, st.st_mode & 0o777))
    check(os.path.islink(root.at("/etc/systemd/system/multi-user.target.wants/obrix.service")),
          "the service was not enabled")
    check(root.processes() == [], "installing started a process in the root")
    root.run(["systemd-analyze", "verify", "/lib/systemd/system/obrix.service"])
    helptext = root.run(["obrix-host", "--help"], user="obrix").stdout
    check("/usr/share/doc/obrix/operator.md" in helptext,
          "--help does not name the installed guide:\n" + helptext)


class Serve:
    """obrix-host serve inside the root as the user obrix, telnet on a free
    loopback port (the root shares this machine's network)."""

    def __init__(self, root, console):
        self.port = harness.free_port()
        self.console = console
        self.log = open(console, "wb")
        self.proc = subprocess.Popen(
            root.command(["obrix-host", "serve", "--data", DATA, "--bind", "127.0.0.1",
                          "--port", str(self.port), "--web-port", "0", "--ssh-port", "0",
                          "--channels", "4"], user="obrix"),
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + harness.TIMEOUT
        while "listening on" not in self.text():
            check(self.proc.poll() is None,
                  "serve exited at start-up (%s):\n%s" % (self.proc.returncode, self.text()))
            check(time.monotonic() < deadline, "serve did not listen:\n" + self.text())
            time.sleep(0.1)

    def text(self):
        self.log.flush()
        with open(self.console, "rb") as c:
            return c.read().decode("latin-1")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=harness.TIMEOUT)
        text = self.text()
        self.log.close()
        check(code == 0, "serve did not stop cleanly (exit code %d):\n%s" % (code, text))


def players(root):
    out = root.run(["obrix-player", "dump", PLAYERS, "--json"], user="obrix")
    return json.loads(out.stdout)


def first_call(root, scratch):
    """Sign-up, a new character, a visit to the Glimmerwell; returns the
    figures the town shows afterwards."""
    host = Serve(root, os.path.join(scratch, "console-1.log"))
    s = harness.Session(host.port, USERID)
    try:
        f.sign_up(s, USERID, PASSWORD)
        start = f.create_character(s, HERO)
        check(start["name"] == HERO, "the town names the character %r" % start["name"])
        check(f.enter_well(s) == "admitted", "a new character was not admitted to the Glimmerwell")
        expected = f.every_activity(s, start)
        s.key("r")
        s.expect(f.HANDED_BACK)
        after = f.town_figures(s)
        for k, v in expected.items():
            check(after[k] == v, "after the visit %s is %r, not %r" % (k, after[k], v))
        s.key("q")
        s.expect(f.HOST_MENU)
        s.key("x")
        check(s.closed(), "the host kept the connection open after logging off")
    finally:
        s.close()
        host.stop()
    f.check_figures_match(after, f.record_named(players(root), HERO))
    return after


def call_again(root, scratch, before):
    """After the upgrade: the account logs on and the character is the same."""
    host = Serve(root, os.path.join(scratch, "console-2.log"))
    s = harness.Session(host.port, USERID)
    try:
        f.log_on(s, USERID, PASSWORD)
        s.key("1")
        figures = f.town_figures(s)
        check(figures == before, "after the upgrade the town shows %r, not %r" % (figures, before))
        s.key("q")
        s.expect(f.HOST_MENU)
        s.key("x")
        check(s.closed(), "the host kept the connection open after logging off")
    finally:
        s.close()
        host.stop()
    f.check_figures_match(before, f.record_named(players(root), HERO))


def data_files(root):
    """Every file of the data directory and its contents' hash."""
    files = {}
    top = root.at(DATA)
    for dirpath, _, names in os.walk(top):
        for name in names:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as content:
                files[os.path.relpath(path, top)] = hashlib.sha256(content.read()).hexdigest()
    return files


def left_of_the_package(root):
    """Paths in the root whose name says obrix."""
    found = subprocess.run(["find", root.path, "-xdev", "-mindepth", "1", "-iname", "*obrix*"],
                           capture_output=True, text=True, check=True).stdout.split()
    return [os.path.relpath(p, root.path) for p in found]


def scenario(root, scratch, debs):
    version = install(root, debs[0])
    log("installed obrix %s" % version)
    check_installed(root)

    figures = first_call(root, scratch)
    log("a caller signed up and played (%s, %d gold)" % (HERO, figures["gold"]))
    # The data directory's check finds the installed modules as start-up does.
    checked = root.run(["obrix-host", "check", "--data", DATA], user="obrix", check=False)
    check(checked.returncode == 0, "obrix-host check failed on the installed host:\n%s%s"
          % (checked.stdout, checked.stderr))

    with open(root.at(DATA + "/host.toml"), "a") as toml:
        toml.write(OPERATOR_LINE)
    kept = data_files(root)
    for name in ("host.toml", "host.mcv", "accounts", "HALDRIM/PLAYER.DAT"):
        check(name in kept, "the data directory has no %s" % name)

    version = install(root, debs[1])
    log("upgraded to obrix %s" % version)
    check(version.endswith("-2"), "the upgrade installed %s" % version)
    check(data_files(root) == kept, "the upgrade changed the data directory")
    call_again(root, scratch, figures)
    log("after the upgrade the account logs on and %s is as she was" % HERO)

    kept = data_files(root)
    root.run(["apt-get", "remove", "-y", "-q", "obrix"])
    check(not os.path.exists(root.at("/usr/bin/obrix-host")), "remove left /usr/bin/obrix-host")
    check(data_files(root) == kept, "remove changed the data directory")
    check(user_line(root, "obrix"), "remove took the user obrix")
    log("removed: the data and the user are kept")

    root.run(["apt-get", "purge", "-y", "-q", "obrix"])
    status = root.run(["dpkg-query", "-W", "-f=${Status}", "obrix"], check=False).stdout
    check(status in ("", "unknown ok not-installed"), "dpkg still knows obrix: %r" % status)
    for file in ("/etc/passwd", "/etc/shadow", "/etc/group", "/etc/gshadow"):
        check(not user_line(root, "obrix", file), "purge left obrix in %s" % file)
    check(not os.path.exists(root.at(DATA)), "purge left %s" % DATA)
    left = left_of_the_package(root)
    check(left == [], "purge left %s" % ", ".join(left))
    log("purged: no file, no user, no data left")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--keep-root", action="store_true", help="keep the root for a look")
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("the package test needs root (chroot, mount, mmdebstrap)", file=sys.stderr)
        return 2
    scratch = tempfile.mkdtemp(prefix="obrix-package-test-")
    root = None
    failed = False
    try:
        debs = build_packages(scratch)
        root = debian_root.Root(debian_root.base_tarball(log))
        log("fresh Debian 12 root in %s" % root.path)
        root.run(["apt-get", "update", "-q"])
        scenario(root, scratch, debs)
    except Exception:
        failed = True
        traceback.print_exc()
        for console in sorted(glob.glob(os.path.join(scratch, "console-*.log"))):
            print("---- %s\n%s" % (console, open(console, errors="replace").read()[-3000:]))
    finally:
        if root and not args.keep_root:
            root.close()
        elif root:
            print("root kept:", root.path)
        shutil.rmtree(scratch, ignore_errors=True)
    log("package test %s" % ("FAILED" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
