"""Playing over SSH, with OpenSSH's client and with plink: a newcomer signs
up by logging on as `new`, logs off, logs on again with the account's
password (straight to the main menu: no user-id prompt), creates a
character, visits the Glimmerwell and comes back to figures the player file
holds, and logs off; the client ends as a shell would, with exit code 0."""

import harness
import flows as f
import ssh_clients as ssh
from harness import check

ACCOUNTS = [
    # client, user-id, password, hero
    ("openssh", "Rowan Ash", "over-ssh-1", "Brannoc"),
    ("plink", "Isolde", "over-ssh-2", "Merewen"),
]


def command(ctx, host, client, user, password, hostkey):
    if client == "openssh":
        return ssh.openssh(ctx, host, user, password)
    return ssh.plink(host, user, password, hostkey)


def sign_up(s, userid, password):
    s.expect(r"Welcome to OBRIX\.")
    f.choose_account(s, userid, password)


def log_off(s, host):
    since = host.mark()
    s.key("x")
    s.expect(r"Goodbye")
    ssh.logged_off(s, host, since)


def scenario(ctx):
    host = ctx.start_host(channels=4, ssh=True)
    hostkey = ssh.fingerprint(host)
    for client, userid, password, hero in ACCOUNTS:
        # `new` with any password (plink must send one) or none.
        s = ctx.spawn(command(ctx, host, client, "new", None if client == "openssh" else "anything", hostkey),
                      client + " sign-up")
        sign_up(s, userid, password)
        check(ssh.logged_on_lines(host)[-1] == userid, "the console does not show %s logged on" % userid)
        log_off(s, host)

        since = host.mark()
        s = ctx.spawn(command(ctx, host, client, userid.upper(), password, hostkey), client + " play")
        s.expect(f.HOST_MENU)
        check("User-id" not in s.text(), "%s: a right SSH log-on was asked for its user-id" % client)
        host.wait_console(r"ssh connection from .*\n.*: %s logged on" % userid, since)
        start = f.create_character(s, hero)
        f.check_figures_match(start, f.record_named(ctx.players(host), hero))
        check(f.enter_well(s) == "admitted", "%s: a new character was not admitted" % client)
        expected = f.every_activity(s, start)
        s.key("r")
        s.expect(f.HANDED_BACK)
        after = f.town_figures(s)
        f.check_figures_match(after, f.record_named(ctx.players(host), hero))
        for k, v in expected.items():
            check(after[k] == v, "%s: after the visit %s is %r, not %r" % (client, k, after[k], v))
        s.key("q")
        s.expect(f.HOST_MENU)
        log_off(s, host)
    ssh.check_no_secret(host, *(password for _, _, password, _ in ACCOUNTS))


if __name__ == "__main__":
    harness.run(scenario)
