"""A fresh Debian 12 root for the package's install test: made by
mmdebstrap from this machine's own Debian 12 package sources (read from
/etc/apt at run time), kept as a tarball under /var/cache between runs and
unpacked afresh for each run; commands run inside it with chroot. Needs
root."""

import glob
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time

CACHE_DIR = "/var/cache/obrix-package-test"
# A cached base older than this is made again, so that it does not drift far
# behind the archive.
CACHE_DAYS = 7
SUITE = "bookworm"
PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


def _deb822_stanzas(text):
    return [s for s in re.split(r"\n\s*\n", text) if s.strip()]


def _field(stanza, name):
    m = re.search(r"(?im)^%s:\s*(.*)$" % name, stanza)
    return m.group(1).split() if m else []


def debian_sources():
    """This machine's package sources for Debian 12: the one-line entries and
    deb822 stanzas of /etc/apt/sources.list* whose suite is bookworm or one
    of its updates, as the text of a sources file (other vendors' sources
    are left out)."""
    kept = []
    one_line = ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list"))
    for path in one_line:
        if not os.path.isfile(path):
            continue
        for line in open(path):
            words = line.split("#", 1)[0].split()
            # deb [options] URI SUITE COMPONENT...
            rest = [w for w in words[1:] if not w.startswith("[") and not w.endswith("]")]
            if words and words[0] == "deb" and len(rest) >= 2 and re.fullmatch(
                    SUITE + r"(-[a-z]+)?", rest[1]):
                kept.append(line.strip())
    text = "\n".join(kept) + ("\n\n" if kept else "")
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        for stanza in _deb822_stanzas(open(path).read()):
            stanza = "\n".join(l for l in stanza.splitlines() if not l.lstrip().startswith("#"))
            if "deb" not in _field(stanza, "Types"):
                continue
            if _field(stanza, "Enabled") == ["no"]:
                continue
            if any(re.fullmatch(SUITE + r"(-[a-z]+)?", s) for s in _field(stanza, "Suites")):
                text += stanza.strip() + "\n\n"
    if not text.strip():
        raise RuntimeError("no Debian 12 (%s) package source in /etc/apt/sources.list*" % SUITE)
    return text


def base_tarball(log):
    """The cached base root for these sources, made first when missing or
    old; returns its path."""
    sources = debian_sources()
    key = hashlib.sha256((SUITE + "\n" + sources).encode()).hexdigest()[:16]
    os.makedirs(CACHE_DIR, exist_ok=True)
    tarball = os.path.join(CACHE_DIR, "%s-%s.tar" % (SUITE, key))
    if os.path.isfile(tarball) and time.time() - os.path.getmtime(tarball) < CACHE_DAYS * 86400:
        log("base root from the cache: %s" % tarball)
        return tarball
    for old in glob.glob(os.path.join(CACHE_DIR, SUITE + "-*")):
        if os.path.isdir(old):
            subprocess.run(["rm", "-rf", "--one-file-system", old], check=True)
        else:
            os.remove(old)
    with tempfile.NamedTemporaryFile("w", suffix=".sources", delete=False) as f:
        f.write(sources)
        sources_file = f.name
    partial = tarball + ".partial"
    try:
        started = time.monotonic()
        # The default variant is what debootstrap makes: Debian's required and
        # important packages, systemd among them, as on a new server.
        subprocess.run(["mmdebstrap", "--mode=root", "--format=tar", "--quiet", SUITE, partial, sources_file],
                       check=True)
        os.rename(partial, tarball)
        log("base root made in %.0f s: %s" % (time.monotonic() - started, tarball))
    finally:
        os.unlink(sources_file)
        if os.path.exists(partial):
            os.remove(partial)
    return tarball


class Root:
    """One unpacked root, with /proc mounted (the host finds its modules
    through /proc/self/exe); close() unmounts and removes it."""

    def __init__(self, tarball):
        self.path = tempfile.mkdtemp(prefix="obrix-debian-", dir="/var/tmp")
        self.proc_mounted = False
        subprocess.run(["tar", "-C", self.path, "-xf", tarball], check=True)
        shutil.copyfile("/etc/resolv.conf", self.at("/etc/resolv.conf"))
        subprocess.run(["mount", "-t", "proc", "proc", self.at("/proc")], check=True)
        self.proc_mounted = True
        for name, major, minor in (("null", 1, 3), ("zero", 1, 5), ("random", 1, 8),
                                   ("urandom", 1, 9)):
            node = self.at("/dev/" + name)
            if not os.path.exists(node):
                os.mknod(node, 0o666 | 0o020000, os.makedev(major, minor))

    def at(self, path):
        """The outside path of a path inside the root."""
        return os.path.join(self.path, path.lstrip("/"))

    def command(self, args, user=None):
        """The command line that runs args inside the root, as root or as
        user (with that user's groups)."""
        inside = ["env", "-i", "PATH=" + PATH, "LANG=C.UTF-8", "DEBIAN_FRONTEND=noninteractive"]
        if user:
            inside = ["setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups",
                      "--"] + inside + ["HOME=/var/lib/" + user]
        return ["chroot", self.path] + inside + list(args)

    def run(self, args, user=None, check=True, timeout=600):
        """Runs args inside the root; returns the completed process (output
        kept as text)."""
        done = subprocess.run(self.command(args, user), capture_output=True, text=True,
                              timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError("%s exited with %d:\n%s%s" % (" ".join(args), done.returncode,
                                                               done.stdout[-3000:],
                                                               done.stderr[-3000:]))
        return done

    def processes(self):
        """The pids of processes whose root is this one."""
        found = []
        for pid in os.listdir("/proc"):
            if pid.isdigit():
                try:
                    if os.readlink("/proc/%s/root" % pid) == self.path:
                        found.append(int(pid))
                except OSError:
                    pass
        return found

    def close(self):
        for pid in self.processes():
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        if self.proc_mounted:
            subprocess.run(["umount", self.at("/proc")], check=True)
            self.proc_mounted = False
        # Nothing is mounted any more; --one-file-system all the same.
        subprocess.run(["rm", "-rf", "--one-file-system", self.path], check=True)
