"""The web terminal's size and its touch-screen parts in headless Chromium.

The page's title and heading are the board's name from host.mcv. At
1280×800 and 800×600 the whole 80×25 screen fits the window and fills it
one way. On a 390×844 phone held upright (Chromium's mobile emulation, a
touch screen) the 25 rows fill the height in a readable font, the screen
pans sideways with the cursor and the page suggests turning the phone; held
sideways (844×390) the 80 columns and 25 rows fit. With the keyboard
raised (390×480, 390×500 upright, 844×170 sideways) the font stays at 12 px
or more, the rows fill what is left and the screen pans to the cursor. The page says "tap to type" until the
terminal has the keyboard, and the key bar sends Enter, Esc and Backspace
without taking it away. When the host shuts down, the page keeps its last
words on the screen and on the status line, tries again by itself after 1,
2, 4 s and says so, and connects once the host is back on its port; after a
log-off it waits for "connect again". A screenshot of each size is saved
(--screenshots DIR)."""

import argparse
import base64
import json
import os
import re
import shutil
import sys
import tempfile
import time
import urllib.parse

from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.common.by import By

import harness
import flows as f
from browser import Page, browser
from harness import check

COLS, ROWS = 80, 25
READABLE = 12  # px: the smallest font a phone held upright is given

# What the page shows of itself, measured in the page (CSS pixels).
MEASURE = """
const box = document.getElementById("terminal");
const screen = box.querySelector(".xterm-screen");
const rows = box.querySelector(".xterm-rows");
const cursor = rows.querySelector(".xterm-cursor");
const r = screen.getBoundingClientRect();
const b = box.getBoundingClientRect();
const c = cursor ? cursor.getBoundingClientRect() : null;
const shown = (id) => { const e = document.getElementById(id); return !!e && e.offsetParent !== null; };
return {
  viewport: [window.innerWidth, window.innerHeight],
  orientation: window.screen.orientation ? window.screen.orientation.type : null,
  screen: [r.left, r.top, r.right, r.bottom],
  box: [b.left, b.top, b.right, b.bottom],
  scroll: [box.scrollLeft, box.scrollTop],
  font: parseFloat(getComputedStyle(rows).fontSize),
  rows: rows.children.length,
  cursor: c ? [c.left, c.top, c.right, c.bottom] : null,
  turn: shown("turn") ? document.getElementById("turn").textContent : null,
  keys: shown("keys"),
  tap: shown("tap"),
  focused: document.activeElement === document.querySelector(".xterm-helper-textarea"),
};
"""


def measure(driver):
    return driver.execute_script(MEASURE)


def view(driver, width, height, mobile=False):
    """Sets the page's viewport to width × height CSS pixels (a phone turned
    when mobile and wider than high) and waits for the page to fit to it."""
    metrics = {"width": width, "height": height, "deviceScaleFactor": 3 if mobile else 1, "mobile": mobile}
    if mobile:
        metrics["screenOrientation"] = ({"type": "landscapePrimary", "angle": 90} if width > height
                                        else {"type": "portraitPrimary", "angle": 0})
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
    deadline = time.monotonic() + harness.TIMEOUT
    while measure(driver)["viewport"] != [width, height]:
        check(time.monotonic() < deadline, "the viewport stays %r, not %dx%d"
              % (measure(driver)["viewport"], width, height))
        time.sleep(0.05)
    time.sleep(0.5)  # the page refits on the resize event
    return measure(driver)


def inside(inner, outer, slack=1):
    return (inner[0] >= outer[0] - slack and inner[1] >= outer[1] - slack
            and inner[2] <= outer[2] + slack and inner[3] <= outer[3] + slack)


def cell(m):
    return (m["screen"][2] - m["screen"][0]) / COLS, (m["screen"][3] - m["screen"][1]) / ROWS


def check_fits(m, what):
    """The whole screen in the window, fitted: its 80 columns and 25 rows
    fill the box one way, and nothing pans."""
    vw, vh = m["viewport"]
    check(m["rows"] == ROWS, "%s: %d rows" % (what, m["rows"]))
    check(inside(m["screen"], [0, 0, vw, vh]), "%s: the screen %r leaves the %dx%d window"
          % (what, m["screen"], vw, vh))
    check(inside(m["screen"], m["box"]), "%s: the screen %r leaves its box %r" % (what, m["screen"], m["box"]))
    check(m["scroll"] == [0, 0], "%s: the screen pans (%r)" % (what, m["scroll"]))
    width, height = m["screen"][2] - m["screen"][0], m["screen"][3] - m["screen"][1]
    box_width, box_height = m["box"][2] - m["box"][0], m["box"][3] - m["box"][1]
    check(width >= 0.85 * box_width or height >= 0.85 * box_height,
          "%s: the screen (%.0fx%.0f) leaves most of its box (%.0fx%.0f) empty"
          % (what, width, height, box_width, box_height))
    check(m["turn"] is None, "%s: the page suggests %r" % (what, m["turn"]))


def cursor_in_view(m, what):
    check(m["cursor"] is not None, "%s: no cursor on the screen" % what)
    check(inside(m["cursor"], m["box"]), "%s: the cursor %r is outside the box %r"
          % (what, m["cursor"], m["box"]))


def touch_tap(driver, element):
    actions = ActionBuilder(driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
    actions.pointer_action.move_to(element).pointer_down().pointer_up()
    actions.perform()


def frames_sent(driver):
    """The payloads of the WebSocket frames the page sent since last asked."""
    sent = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.webSocketFrameSent":
            frame = message["params"]["response"]
            data = frame["payloadData"]
            sent.append(base64.b64decode(data) if frame["opcode"] == 2 else data.encode())
    return sent


def rename_board(host):
    """Renames the board in host.mcv (message 25), read at the start."""
    host.stop()
    path = host.path("host.mcv")
    with open(path, encoding="latin-1") as f:
        text = f.read()
    check('\n25 = "OBRIX"\n' in text, "host.mcv has no board's name to change")
    with open(path, "w", encoding="latin-1") as f:
        f.write(text.replace('\n25 = "OBRIX"\n', '\n25 = "`$%s"\n' % BOARD))
    host.start()


def board_named(driver):
    """The page's title and heading name the board of host.mcv."""
    deadline = time.monotonic() + harness.TIMEOUT
    while (driver.title, driver.find_element(By.TAG_NAME, "h1").text) != (BOARD, BOARD):
        check(time.monotonic() < deadline, "the page's title is %r and its heading %r, not %r"
              % (driver.title, driver.find_element(By.TAG_NAME, "h1").text, BOARD))
        time.sleep(0.05)


PAGE_FILES = ("/", "/xterm.css", "/obrix.css", "/xterm.js", "/addon-fit.js", "/obrix.js")
PAGE_ON_THE_WIRE = 160 * 1000  # bytes, at most, of a first load's files


def page_loads(driver):
    """The page's files the browser fetched since last asked: path -> (status,
    Content-Encoding, bytes received for it)."""
    answers, sizes = {}, {}
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        params = message.get("params", {})
        if message.get("method") == "Network.responseReceived":
            response = params["response"]
            path = urllib.parse.urlsplit(response["url"]).path
            headers = {k.lower(): v for k, v in response.get("headers", {}).items()}
            answers[params["requestId"]] = (path, response["status"], headers.get("content-encoding"))
        elif message.get("method") == "Network.loadingFinished":
            sizes[params["requestId"]] = params["encodedDataLength"]
    return {path: (status, encoding, sizes.get(request, 0))
            for request, (path, status, encoding) in answers.items() if path in PAGE_FILES}


def loads_once(host, driver):
    """The page arrives compressed, and a reload fetches none of its files
    again: each is answered 304."""
    page = Page(driver)
    first = page_loads(driver)
    check(sorted(first) == sorted(PAGE_FILES), "the first load fetched %r" % sorted(first))
    check(all(status == 200 and encoding == "gzip" for status, encoding, _ in first.values()),
          "the first load's answers: %r" % first)
    total = sum(size for _, _, size in first.values())
    check(total <= PAGE_ON_THE_WIRE, "the first load took %d bytes" % total)
    driver.refresh()
    page.prompt(f.ASK_USERID.rstrip(" "))
    board_named(driver)
    again = page_loads(driver)
    # (Chromium names the page itself by the answer it kept, 200, with the
    # bytes of the 304 that kept it: no more than the answer's head.)
    check(sorted(again) == sorted(PAGE_FILES)
          and all(status == 304 or path == "/" for path, (status, _, _) in again.items())
          and all(again[path][2] < min(400, first[path][2]) for path in PAGE_FILES),
          "the reload's answers: %r" % again)
    print("in the browser: the first load %d bytes, a reload %d" % (total, sum(size for _, _, size in again.values())))


def desktop(host, driver, shots):
    page = Page(driver)
    driver.get("http://127.0.0.1:%d/" % host.web_port)
    page.prompt(f.ASK_USERID.rstrip(" "))
    board_named(driver)
    loads_once(host, driver)
    for width, height in ((1280, 800), (800, 600)):
        m = view(driver, width, height)
        page.prompt(f.ASK_USERID.rstrip(" "))
        what = "%dx%d" % (width, height)
        check_fits(m, what)
        check(m["font"] >= READABLE, "%s: a %gpx font" % (what, m["font"]))
        check(not m["keys"], "%s: a key bar without a touch screen" % what)
        check(m["focused"] and not m["tap"], "%s: the terminal does not have the keyboard: %r" % (what, m))
        check(driver.save_screenshot(os.path.join(shots, "web-%s.png" % what)), "no screenshot of %s" % what)
        print("%s: font %gpx, screen %r" % (what, m["font"], m["screen"]))


def phone(host, driver, shots):
    page = Page(driver)
    driver.get("http://127.0.0.1:%d/" % host.web_port)
    # The phone's screen, held upright (its orientation as a phone reports it).
    view(driver, 390, 844, mobile=True)
    page.prompt(f.ASK_USERID.rstrip(" "))
    page.wait_status("connected")
    m = measure(driver)
    what = "390x844 upright"
    check(m["viewport"] == [390, 844], "the phone's viewport is %r" % m["viewport"])
    check(m["rows"] == ROWS, "%s: %d rows" % (what, m["rows"]))
    check(m["font"] >= READABLE, "%s: a %gpx font" % (what, m["font"]))
    width = m["screen"][2] - m["screen"][0]
    check(abs(cell(m)[0] * COLS - width) < 1 and width > m["box"][2] - m["box"][0],
          "%s: the 80 columns (%.0f px) are not wider than the phone" % (what, width))
    check(m["screen"][3] - m["screen"][1] <= m["box"][3] - m["box"][1],
          "%s: the 25 rows do not fit the height: %r in %r" % (what, m["screen"], m["box"]))
    check(m["screen"][3] - m["screen"][1] >= 0.85 * (m["box"][3] - m["box"][1]),
          "%s: the 25 rows leave most of the height empty: %r in %r" % (what, m["screen"], m["box"]))
    check(m["turn"] and "Turn the phone sideways" in m["turn"], "%s: the page suggests %r" % (what, m["turn"]))
    check(m["keys"], "%s: no key bar" % what)
    check(m["tap"] and "tap to type" in page.status(), "%s: no \"tap to type\": %r" % (what, page.status()))
    check(not m["focused"], "%s: the terminal took the keyboard before a tap" % what)
    check(driver.save_screenshot(os.path.join(shots, "web-390x844.png")), "no screenshot of the phone")
    print("%s: font %gpx, screen %r, box %r" % (what, m["font"], m["screen"], m["box"]))

    touch_tap(driver, driver.find_element(By.ID, "tap"))
    m = measure(driver)
    check(m["focused"] and not m["tap"], "after the tap: focused %r, \"tap to type\" shown %r"
          % (m["focused"], m["tap"]))
    cursor_in_view(m, "after the tap")
    frames_sent(driver)

    key = {k: driver.find_element(By.CSS_SELECTOR, '#keys button[data-key="%s"]' % k)
           for k in ("enter", "esc", "backspace")}
    page.type("new")
    touch_tap(driver, key["enter"])
    page.prompt(r"Choose a user-id .*?:")
    # The prompt and a long user-id are wider than the phone: the screen
    # has panned to the cursor at the end.
    page.type("Tapperton-Longshanks-Quayx")
    page.wait(r"Choose a user-id .*?: Tapperton-Longshanks-Quayx$", "the user-id typed")
    m = measure(driver)
    cursor_in_view(m, "at the user-id prompt")
    check(m["scroll"][0] > 0, "the screen did not pan to the cursor: %r" % m)
    check(m["focused"], "the key bar took the keyboard")
    check(driver.save_screenshot(os.path.join(shots, "web-390x844-panned.png")), "no screenshot panned")
    touch_tap(driver, key["backspace"])
    page.wait(r"Choose a user-id .*?: Tapperton-Longshanks-Quay$", "the user-id after Backspace")
    touch_tap(driver, key["enter"])
    page.wait(r"Choose a password ", "the password's question")
    page.prompt(r"^Password:\s*$")
    m = measure(driver)
    cursor_in_view(m, "at the password prompt")
    touch_tap(driver, key["esc"])
    time.sleep(0.3)
    sent = [s for s in frames_sent(driver) if s in (b"\r", b"\x1b", b"\x7f")]
    check(sent == [b"\r", b"\x7f", b"\r", b"\x1b"], "the key bar sent %r" % sent)
    check(measure(driver)["focused"], "the key bar took the keyboard")

    for width, height, what in PHONE_VIEWS:
        phone_view(driver, shots, width, height, what)


# The phone's views: upright and sideways, each with its keyboard down and
# raised (the window the keyboard leaves), and upright once more.
PHONE_VIEWS = [
    (844, 390, "sideways"),
    (390, 480, "upright, keyboard raised"),
    (390, 500, "upright, keyboard raised"),
    (844, 170, "sideways, keyboard raised"),
    (390, 844, "upright again"),
]
BOARD = "Harbour Board"  # the board's name in host.mcv


def phone_view(driver, shots, width, height, what):
    """On a touch screen the text stays readable whatever the keyboard
    leaves, and the rows fill the height: upright, they fill it and the
    screen pans sideways (the page suggests turning the phone); sideways,
    all of the screen fits where it can, filling its box both ways, and
    pans where it cannot. The cursor is in view throughout."""
    m = view(driver, width, height, mobile=True)
    what = "%dx%d %s" % (width, height, what)
    check(m["rows"] == ROWS, "%s: %d rows" % (what, m["rows"]))
    check(m["font"] >= READABLE, "%s: a %gpx font" % (what, m["font"]))
    screen_width, screen_height = m["screen"][2] - m["screen"][0], m["screen"][3] - m["screen"][1]
    box_width, box_height = m["box"][2] - m["box"][0], m["box"][3] - m["box"][1]
    check(screen_height >= 0.85 * box_height, "%s: the rows (%.0f px) leave most of the box's %.0f px empty"
          % (what, screen_height, box_height))
    check(m["keys"], "%s: no key bar" % what)
    cursor_in_view(m, what)
    if width < height:
        check(screen_width > box_width and screen_height <= box_height + 1,
              "%s: the screen %r does not pan sideways with its rows in the box %r" % (what, m["screen"], m["box"]))
        check(m["turn"] and "Turn the phone sideways" in m["turn"], "%s: the page suggests %r" % (what, m["turn"]))
    elif 25 * READABLE < height:
        check_fits(m, what)
        # Sideways the letters are spaced until the columns fill the width too.
        check(screen_width >= 0.9 * box_width and screen_height >= 0.9 * box_height,
              "%s: the screen %r does not fill its box %r both ways" % (what, m["screen"], m["box"]))
    else:
        check(screen_height > box_height, "%s: the rows fit %.0f px at %gpx" % (what, box_height, m["font"]))
        check(m["turn"] is None, "%s: the page suggests %r" % (what, m["turn"]))
    name = "web-%dx%d%s.png" % (width, height, "-again" if "again" in what else "")
    check(driver.save_screenshot(os.path.join(shots, name)), "no screenshot of %s" % what)
    shown = max(0, min(m["box"][3], m["screen"][3]) - max(m["box"][1], m["screen"][1]))
    print("%s (%s): font %gpx, screen %r, box %r, the rows on %.0f%% of the window's height"
          % (what, m["orientation"], m["font"], m["screen"], m["box"], 100 * shown / height))


def waits_shown(page, count):
    """The waits the status line announces, one a try, until `count` were
    seen: each try begins with its full wait, counted down from there."""
    starts, last = [], None
    deadline = time.monotonic() + harness.TIMEOUT
    while len(starts) < count:
        check(time.monotonic() < deadline, "the page announced only the waits %r" % starts)
        m = re.search(r"Trying again in (\d+) s", page.status())
        if m:
            n = int(m.group(1))
            if last is None or n > last:
                starts.append(n)
            last = n
        time.sleep(0.05)
    return starts


def reconnect(host, driver, shots):
    page = Page(driver)
    driver.get("http://127.0.0.1:%d/" % host.web_port)
    view(driver, 1280, 800)
    page.prompt(f.ASK_USERID.rstrip(" "))
    host.stop()
    page.wait(r"The host is shutting down\.", "the host's last words")
    page.wait_status("disconnected: The host is shutting down. Trying again in ")

    starts = waits_shown(page, 3)
    check(starts == [1, 2, 4], "the waits announced: %r" % starts)
    status = page.status()
    check(status.startswith("disconnected: The host is shutting down.") and "connect again" in status,
          "the status line while trying says %r" % status)
    check("The host is shutting down." in page.screen(), "the host's last words went:\n%s" % page.screen())
    for width, height, mobile in ((1280, 800, False), (800, 600, False), (390, 844, True)):
        view(driver, width, height, mobile)
        check(driver.save_screenshot(os.path.join(shots, "web-trying-again-%dx%d.png" % (width, height))),
              "no screenshot while trying at %dx%d" % (width, height))
    view(driver, 1280, 800)

    host.start(same_ports=True)
    page.prompt(f.ASK_USERID.rstrip(" "))
    page.wait_status("connected", timeout=10)
    check("shutting down" not in page.screen(), "the new session shows the old one:\n%s" % page.screen())
    check(driver.save_screenshot(os.path.join(shots, "web-connected-again.png")), "no screenshot once back")

    # A log-off closes normally: the page keeps the goodbye and waits.
    # Each answer's next question is told by its line above the prompt
    # (both password questions end on "Password:").
    for answer, question, prompt in (
            ("new", None, r"Choose a user-id .*?:"),
            ("Leaver", r"Choose a password ", r"^Password:\s*$"),
            ("leaver-pass", r"The same password again", r"^Password:\s*$"),
            ("leaver-pass", None, f.HOST_MENU.rstrip(" "))):
        page.type(answer + "\n")
        if question:
            page.wait(question)
        page.prompt(prompt)
    page.type("x")
    page.wait_status("disconnected: Goodbye, Leaver.")
    time.sleep(1.5)  # longer than the first wait of a retry
    check(page.status().startswith("disconnected: Goodbye, Leaver.") and "Trying" not in page.status(),
          "after the log-off the status line says %r" % page.status())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host-binary", required=True)
    parser.add_argument("--player-binary")
    parser.add_argument("--screenshots", default=".")
    args, rest = parser.parse_known_args()
    shots = os.path.abspath(args.screenshots)

    def scenario(ctx):
        host = ctx.start_host(channels=4)
        rename_board(host)
        for part, kind in ((desktop, {}), (phone, {"phone": (390, 844)}), (reconnect, {})):
            profile = tempfile.mkdtemp(prefix="obrix-browser-")
            driver = browser(profile, **kind)
            try:
                part(host, driver, shots)
            finally:
                driver.quit()
                shutil.rmtree(profile, ignore_errors=True)

    sys.argv = [sys.argv[0], "--host-binary", args.host_binary] + \
        (["--player-binary", args.player_binary] if args.player_binary else []) + rest
    harness.run(scenario)


if __name__ == "__main__":
    main()
