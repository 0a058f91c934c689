#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A real browser watches a shared run: Debian's chromium, headless, driven over the DevTools
protocol on a pipe, opens the page of share_demo (a simulated run on 127.0.0.1), sees the table
fill point by point, the panel end at "End", and downloads the CSV.

  browser_test.py SHARE_DEMO [CHROMIUM] [--screenshot PNG]

With --screenshot it also saves the page as a phone shows it (390 × 844) once the run has ended;
PNG-dark.png beside it is the same in the system's dark mode.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

POINTS = 12
EVERY_MS = 150


class Browser:
    """Chromium with --remote-debugging-pipe: JSON messages ending in NUL on fds 3 and 4."""

    def __init__(self, chromium, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # The browser reads fd 3 and writes fd 4; the shell puts the pipes there.
        command = [chromium, "--headless=new", "--remote-debugging-pipe", "--no-sandbox",
                   "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                   "--user-data-dir=" + profile, "--window-size=390,844", "about:blank"]
        self.process = subprocess.Popen(
            ["bash", "-c", 'exec "$@" 3<&%d 4>&%d' % (to_browser_r, from_browser_w), "chromium"]
            + command, pass_fds=(to_browser_r, from_browser_w),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.receive()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + str(reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def receive(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def close(self):
        self.process.kill()
        self.process.wait()


def main():
    arguments = sys.argv[1:]
    screenshot = None
    if "--screenshot" in arguments:
        at = arguments.index("--screenshot")
        screenshot = arguments[at + 1]
        del arguments[at:at + 2]
    demo = arguments[0]
    chromium = arguments[1] if len(arguments) > 1 else shutil.which("chromium")
    if not chromium:
        print("chromium not installed (scripts/setup.sh --all)")
        return 1
    work = tempfile.mkdtemp(prefix="runvela-browser-")
    server = subprocess.Popen([demo, str(POINTS), str(EVERY_MS), "20"], stdout=subprocess.PIPE,
                              text=True)
    browser = None
    try:
        url = server.stdout.readline().strip()
        assert url.startswith("http://127.0.0.1:"), url
        browser = Browser(chromium, os.path.join(work, "profile"))
        downloads = os.path.join(work, "downloads")
        os.makedirs(downloads)
        browser.send("Browser.setDownloadBehavior",
                     {"behavior": "allow", "downloadPath": downloads})
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.send("Target.attachToTarget",
                               {"targetId": target, "flatten": True})["sessionId"]

        def evaluate(expression):
            result = browser.send("Runtime.evaluate",
                                  {"expression": expression, "returnByValue": True}, session)
            return result["result"].get("value")

        browser.send("Emulation.setDeviceMetricsOverride",
                     {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True},
                     session)
        browser.send("Page.navigate", {"url": url}, session)
        counts = []
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            count = evaluate("document.querySelectorAll('#rows tr').length")
            if count is not None and (not counts or count != counts[-1]):
                counts.append(count)
            if count == POINTS and evaluate("document.getElementById('panel').textContent") == "End":
                break
            time.sleep(0.05)
        failures = []
        if not counts or counts[-1] != POINTS:
            failures.append("the table did not fill: %s" % counts)
        if len(counts) < 4 or counts != sorted(counts):
            failures.append("the table did not grow point by point: %s" % counts)
        row3 = evaluate("[...document.querySelectorAll('#rows tr')[2].children]"
                        ".map(c => c.textContent).join(' ')")
        if not row3 or not row3.startswith("3 "):
            failures.append("row 3 reads %r" % row3)
        headers = evaluate("document.querySelectorAll('#columns th[scope=col]').length")
        if headers != 9:
            failures.append("%s column headers" % headers)
        timing = evaluate("document.getElementById('timing').hidden ? null : "
                          "document.querySelectorAll('#timing-rows tr').length")
        if timing != POINTS // 4:
            failures.append("the Timing table shows %r rows" % timing)
        fit = evaluate("document.getElementById('speed-fit').textContent")
        if not fit or "±" not in fit:
            failures.append("the fit reads %r" % fit)
        evaluate("document.getElementById('csv').click()")
        csv = None
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and csv is None:
            done = [f for f in os.listdir(downloads) if f.endswith(".csv")]
            if done:
                with open(os.path.join(downloads, done[0]), encoding="utf-8-sig") as file:
                    csv = file.read()
            time.sleep(0.1)
        if csv is None:
            failures.append("no CSV downloaded")
        elif len(csv.strip().splitlines()) != POINTS + 1 or not csv.startswith("Points"):
            failures.append("the CSV reads %r" % csv[:200])
        if screenshot:
            for name, scheme in ((screenshot, "light"),
                                 (screenshot.replace(".png", "-dark.png"), "dark")):
                browser.send("Emulation.setEmulatedMedia", {"features": [
                    {"name": "prefers-color-scheme", "value": scheme}]}, session)
                evaluate("window.scrollTo(0, 0)")
                time.sleep(0.3)
                png = browser.send("Page.captureScreenshot", {"format": "png"}, session)
                with open(name, "wb") as file:
                    file.write(base64.b64decode(png["data"]))
        print("rows seen as the run went on:", counts)
        for failure in failures:
            print("FAILED:", failure)
        print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
        return 1 if failures else 0
    finally:
        if browser:
            browser.close()
        server.kill()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
