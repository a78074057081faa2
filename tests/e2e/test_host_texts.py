"""The host catalogue (host.mcv): laid with the defaults, an operator's text
shown to callers once the host starts again, a bad one stopping start-up
with its file, line and reason, and `check` naming a line too wide for the
terminal or a prompt that leaves no room for its answer."""

import os
import re
import subprocess

import harness
import flows as f
from harness import check


def replace_message(path, number, text):
    """host.mcv with message `number` given as the TOML basic string `text`."""
    with open(path) as catalogue:
        lines = catalogue.read().split("\n")
    out, skipping = [], False
    for line in lines:
        if skipping:
            skipping = not line.endswith('"""')
            continue
        if line.startswith("%d = " % number):
            out.append("%d = %s" % (number, text))
            skipping = line.endswith('"""') and line.count('"""') == 1
            continue
        out.append(line)
    with open(path, "w") as catalogue:
        catalogue.write("\n".join(out))


def run_check(ctx, host):
    return subprocess.run([ctx.host_binary, "check", "--data", host.data_dir],
                          capture_output=True, text=True, timeout=harness.TIMEOUT)


def scenario(ctx):
    host = ctx.start_host(channels=2)
    catalogue = host.path("host.mcv")
    check(os.path.isfile(catalogue), "a new data directory has no host.mcv")
    checked = run_check(ctx, host)
    check(checked.returncode == 0, "check finds fault with the shipped host.mcv: %s" % checked.stdout)

    # The operator's own welcome and menu heading, in colour.
    check(host.stop() == 0, "the host did not stop cleanly")
    replace_message(catalogue, 1, r'"\n`0Welcome aboard the Harbour Board.`7\n\n"')
    replace_message(catalogue, 20, r'"\n`$Harbour Board: the quay`7\n\n"')
    host.start()
    s = ctx.connect(host)
    s.expect(r"Welcome aboard the Harbour Board\.\n")
    check("\x1b[1;32mWelcome aboard" in s.raw, "the welcome's colour code was not translated")
    f.sign_up(s, "Quayside", "harbour-pass")
    check("Harbour Board: the quay" in s.text(), "the operator's menu heading was not shown")
    s.key("x")
    check(s.closed(), "logging off did not close the connection")

    # `check` names what does not fit: a line wider than 79 columns, and a
    # prompt whose longest answer (a 30-letter user-id) would not fit beside it.
    check(host.stop() == 0, "the host did not stop cleanly")
    replace_message(catalogue, 41, '"%s\\n"' % ("Your page is on its way. " * 4))
    replace_message(catalogue, 2, '"Your user-id here, or the word NEW to make an account of your own: "')
    checked = run_check(ctx, host)
    check(checked.returncode == 1, "check passed a host.mcv with lines too wide: %s" % checked.stdout)
    check(re.search(r"^host\.mcv:\d+: message 41, line 1 of its text: 100 columns wide, more than 79",
                    checked.stdout, re.M),
          "check did not name the wide line: %s" % checked.stdout)
    check(re.search(r"^host\.mcv:\d+: message 2, line 1 of its text: 67 columns wide, and its answer of up "
                    r"to 30 beside it would pass column 79", checked.stdout, re.M),
          "check did not name the prompt without room: %s" % checked.stdout)

    # A catalogue the host cannot use stops start-up, naming file, line and
    # reason, with nothing served.
    replace_message(catalogue, 24, '"Goodbye, %n.\\n"')
    with open(catalogue) as text:
        line = text.read().split("\n").index('24 = "Goodbye, %n.\\n"') + 1
    started = subprocess.run([ctx.host_binary, "serve", "--data", host.data_dir, "--port", str(host.port),
                              "--web-port", "0", "--ssh-port", "0"],
                             capture_output=True, text=True, timeout=harness.TIMEOUT)
    check(started.returncode == 1, "the host served with a bad host.mcv (exit %d)" % started.returncode)
    check(re.search(r"host\.mcv:%d: message 24: " % line, started.stdout),
          "start-up did not name the bad line %d: %s" % (line, started.stdout))
    check("listening" not in started.stdout, "the host said it listens: %s" % started.stdout)

    # A data directory from before the host catalogue: served with the
    # shipped texts, and the file laid for the operator.
    os.remove(catalogue)
    host.start()
    s = ctx.connect(host, "no catalogue")
    s.expect(r"Welcome to OBRIX\.")
    check(os.path.isfile(catalogue), "the host did not lay host.mcv")


if __name__ == "__main__":
    harness.run(scenario)
