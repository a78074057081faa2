"""Start-up stops, with the file, the line and the reason, when a module's
init names a routine that is not its library's own (`exit` would be found in
the C library and end the host) or when one description file is listed twice
in host.toml; the operator's files are left as they were."""

import os
import subprocess

import harness
from harness import check


def serve_once(ctx, data_dir):
    """Runs serve on the data directory until it stops by itself; returns
    its exit code and console."""
    def attempt(n):
        run = subprocess.run(
            [ctx.host_binary, "serve", "--data", data_dir, "--bind", "127.0.0.1",
             "--port", str(harness.free_port()), "--web-port", "0", "--ssh-port", "0"],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=harness.TIMEOUT)
        console = (run.stdout + run.stderr).decode("latin-1")
        check("address already in use" not in console, console)
        return run.returncode, console
    return harness.retried(attempt)


def rewrite(path, old, new):
    with open(path) as f:
        text = f.read()
    check(old in text, "%s holds no %r" % (path, old))
    with open(path, "w") as f:
        f.write(text.replace(old, new))


def scenario(ctx):
    host = ctx.start_host(channels=2)
    check(host.stop() == 0, "the host did not stop cleanly")
    mdf, config = host.path("OBRIX.MDF"), host.path("host.toml")
    with open(mdf) as f:
        shipped_mdf = f.read()
    init_line = 1 + shipped_mdf.splitlines().index('init = "_INIT__QELTA"')

    rewrite(mdf, 'init = "_INIT__QELTA"', 'init = "exit"')
    code, console = serve_once(ctx, host.data_dir)
    check(code == 1, "init = \"exit\": exit code %r\n%s" % (code, console))
    check("OBRIX.MDF:%d: init \"exit\" is not defined in the module's library" % init_line in console,
          "init = \"exit\": the console does not say where and why:\n%s" % console)
    check("listening" not in console, "the host listened all the same")
    rewrite(mdf, 'init = "exit"', 'init = "_INIT__QELTA"')

    rewrite(config, 'modules = ["HALDRIM.MDF", "OBRIX.MDF"]', 'modules = ["HALDRIM.MDF", "OBRIX.MDF", "obrix.mdf"]')
    with open(host.path("IGMLIST.DAT")) as f:
        module_list = f.read()
    code, console = serve_once(ctx, host.data_dir)
    check(code == 1, "a doubled module: exit code %r\n%s" % (code, console))
    check('host.toml:4: "obrix.mdf" is listed twice (first on line 4)' in console,
          "a doubled module: the console does not say where and why:\n%s" % console)
    with open(host.path("IGMLIST.DAT")) as f:
        check(f.read() == module_list, "the refused start changed IGMLIST.DAT")
    rewrite(config, ', "obrix.mdf"]', "]")

    # Put right, the host starts again.
    host.start()
    check(os.path.exists(host.path("IGMLIST.DAT")), "no module list after the start")


if __name__ == "__main__":
    harness.run(scenario)
