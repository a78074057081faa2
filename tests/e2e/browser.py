"""Headless Chromium through Selenium (Debian's chromium, chromium-driver and
python3-selenium) and the web terminal as a player sees it in there."""

import os
import re
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

import harness


def browser(profile, size=(1280, 900), phone=None):
    """A new headless Chromium on an empty profile directory: a window of
    `size`, or with phone=(width, height) a touch screen of that many CSS
    pixels (Chromium's mobile emulation). Its performance log holds the
    WebSocket frames the page sends."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=%d,%d" % size, "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root otherwise
    if phone:
        options.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": phone[0], "height": phone[1], "pixelRatio": 3.0, "touch": True},
            "userAgent": "Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 "
                         "(KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36"})
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class Page:
    """The terminal as the player sees it: its rows read from the page."""

    def __init__(self, driver):
        self.driver = driver

    def rows(self):
        text = self.driver.find_element(By.CSS_SELECTOR, ".xterm-rows").text
        return [row.rstrip().replace("\u00a0", " ") for row in text.split("\n")]

    def screen(self):
        return "\n".join(self.rows())

    def wait(self, pattern, what=None, last_line=False):
        """Waits until the screen (or its last line with text) shows pattern."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + harness.TIMEOUT
        while True:
            rows = [r for r in self.rows() if r.strip()]
            text = rows[-1] if last_line and rows else "\n".join(rows)
            m = regex.search(text)
            if m:
                return m
            if time.monotonic() > deadline:
                raise harness.CheckFailed("the page never showed %s; it shows:\n%s"
                                          % (what or repr(pattern), self.screen()))
            time.sleep(0.05)

    def prompt(self, pattern):
        return self.wait(pattern, last_line=True)

    def type(self, keys):
        self.driver.find_element(By.CSS_SELECTOR, ".xterm-helper-textarea").send_keys(keys)

    def status(self):
        return self.driver.find_element(By.ID, "status").text

    def wait_status(self, prefix, timeout=harness.TIMEOUT):
        deadline = time.monotonic() + timeout
        while not self.status().startswith(prefix):
            if time.monotonic() > deadline:
                raise harness.CheckFailed("the page's status line says %r, not %r…"
                                          % (self.status(), prefix))
            time.sleep(0.05)
