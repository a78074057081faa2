"""A player in a real browser (headless Chromium through Selenium): the page
connects, the player signs up, creates a character, walks from HALDRIM into
the Glimmerwell and drinks at the pool; the outcome text agrees with the
player file; Right-arrow at the grotto's menu changes nothing; the player
leaves, logs off and the page says it is disconnected. A screenshot of the
grotto is saved (--screenshot)."""

import argparse
import os
import re
import shutil
import sys
import tempfile
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import harness
import flows as f
from browser import Page, browser
from harness import check

USERID = "Browsing"
PASSWORD = "in-a-tab-7"
HERO = "Wenna"


def visit(ctx, host, page, screenshot):
    page.wait(r"OBRIX", "the greeting")
    check(page.driver.title == "OBRIX", "the page's title is %r" % page.driver.title)
    page.prompt(f.ASK_USERID.rstrip(" "))
    check(page.status().startswith("connected"), "the page says %r" % page.status())
    page.type("new" + Keys.ENTER)
    page.prompt(r"Choose a user-id .*?:")
    page.type(USERID + Keys.ENTER)
    page.wait(r"Choose a password ", "the password's question")
    page.prompt(r"^Password:\s*$")
    page.type(PASSWORD + Keys.ENTER)
    page.wait(r"The same password again", "the second password's question")
    page.prompt(r"^Password:\s*$")
    page.type(PASSWORD + Keys.ENTER)
    page.prompt(f.HOST_MENU.rstrip(" "))

    page.type("1")
    page.prompt(r"Name:")
    page.type(HERO + Keys.ENTER)
    page.prompt(r"\(M\)ale or \(F\)emale\?")
    page.type("f")
    page.prompt(r"Choose 1-3:")
    page.type("1")
    page.prompt(f.TOWN_PROMPT.rstrip(" "))
    shown = page.wait(f.FIGURES, "the character's figures")
    start = {k: int(shown.group(k)) for k in f.NUMBERS}

    page.type("1")
    page.wait(f.WELL_MENU, "the grotto's menu")
    page.prompt(f.WELL_PROMPT.rstrip(" "))
    check(page.driver.save_screenshot(screenshot), "no screenshot saved as %s" % screenshot)

    # Right-arrow is one key sequence, taken out before the module: the
    # screen stays as it is and the next key is answered as ever.
    before = page.screen()
    page.type(Keys.ARROW_RIGHT)
    time.sleep(0.5)
    check(page.screen() == before, "Right-arrow changed the screen:\n%s" % page.screen())

    page.type("d")
    page.prompt(f.POOL_PROMPT.rstrip(" "))
    page.type("d")
    nothing, restore = f.POOL_OUTCOMES["d"]
    told = page.wait("(?:%s)|(?:%s)" % (nothing, restore), "the pool's outcome").group(0)
    restored = re.search(restore, told) is not None
    page.prompt(f.WELL_PROMPT.rstrip(" "))
    screen = page.screen()
    for text in ("does not answer to that key", "offers you a weapon"):
        check(text not in screen, "a key the player did not press was answered: %r" % text)

    record = f.record_named(ctx.players(host), HERO)
    if restored:
        check(record["hit_points"] == record["hit_points_max"], "restored, but the record holds %r" % record)
    else:
        check(record["hit_points"] == start["hit_points"], "nothing happened, but the record holds %r" % record)
    for k in ("gold", "gems", "strength", "defence", "charm", "hit_points_max"):
        check(record[k] == start[k], "the pool changed %s: %r, not %r" % (k, record[k], start[k]))

    page.type("r")
    page.wait(f.HANDED_BACK, "the way back to town")
    page.prompt(f.TOWN_PROMPT.rstrip(" "))
    page.type("q")
    page.prompt(f.HOST_MENU.rstrip(" "))
    page.type("x")
    deadline = time.monotonic() + harness.TIMEOUT
    while not page.status().startswith("disconnected") and time.monotonic() < deadline:
        time.sleep(0.05)
    check(page.status().startswith("disconnected"), "after logging off the page says %r" % page.status())
    check("connect again" in page.status(), "no way to connect again: %r" % page.status())

    # The button opens a new session on a fresh screen.
    page.driver.find_element(By.ID, "again").click()
    page.prompt(f.ASK_USERID.rstrip(" "))
    check(page.status().startswith("connected"), "after connecting again the page says %r" % page.status())
    check(HERO not in page.screen(), "the new session's screen still shows the old one:\n%s" % page.screen())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host-binary", required=True)
    parser.add_argument("--player-binary")
    parser.add_argument("--screenshot", default="grotto.png")
    args, rest = parser.parse_known_args()
    profile = tempfile.mkdtemp(prefix="obrix-browser-")
    screenshot = os.path.abspath(args.screenshot)

    def scenario(ctx):
        host = ctx.start_host(channels=4)
        driver = browser(profile)
        try:
            driver.get("http://127.0.0.1:%d/" % host.web_port)
            visit(ctx, host, Page(driver), screenshot)
        finally:
            driver.quit()
            shutil.rmtree(profile, ignore_errors=True)

    sys.argv = [sys.argv[0], "--host-binary", args.host_binary] + \
        (["--player-binary", args.player_binary] if args.player_binary else []) + rest
    harness.run(scenario)


if __name__ == "__main__":
    main()
