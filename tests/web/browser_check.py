#!/usr/bin/env python3
"""Drives Debian's headless chromium through the web view: signs in through
the form (Enter in the password field), waits for every tile to show a
value, opens a device's chart, signs out; at each width given, with a
screenshot of each page.

With --watch=NAME=V1/V2, at the first width only, it prints "watching NAME"
once the tiles are shown and then waits, without reloading the page, for
that device's tile to show V1 and V2 (the caller changes them at the host).

browser_check.py BASE_URL USER PASSWORD TILES SHOT_DIR [--watch=NAME=V1/V2] WIDTH...
"""
import datetime
import os
import re
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import WebDriverWait

WAIT = 60  # seconds: a loaded 2-core machine
ACK_NOTE = "网页确认：已通知库管"


def browser(width, profile):
    o = webdriver.ChromeOptions()
    o.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for a in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
              "--window-size=%d,900" % width, "--lang=zh-CN"):
        o.add_argument(a)
    o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver), options=o)


def check(base, user, password, tiles, shots, width, watch=None):
    profile = tempfile.mkdtemp(prefix="torlax-chromium-")
    d = browser(width, profile)
    try:
        d.set_window_size(width, 900)
        d.get(base + "/")
        # The refresh replaces the tiles every 3 s: an element found may be gone a moment later.
        wait = WebDriverWait(d, WAIT, ignored_exceptions=(StaleElementReferenceException,))
        form_user = wait.until(ec.visibility_of_element_located((By.NAME, "user")))
        d.save_screenshot(os.path.join(shots, "signin-%d.png" % width))
        form_user.send_keys(user)
        d.find_element(By.NAME, "password").send_keys(password + Keys.ENTER)

        # Every tile shows the station's current values: those of /api/v1/devices
        # (fetched by the page itself, with its session), as the desktop writes them.
        def all_tiles_valued(drv):
            names = drv.find_elements(By.CSS_SELECTOR, "#tiles .tile .name")
            if len(names) != tiles:
                return False
            shown = [v.text for v in drv.find_elements(By.CSS_SELECTOR, "#tiles .tile .value")]
            devices = drv.execute_script(
                "return fetch('/api/v1/devices', {credentials: 'same-origin'}).then(r => r.json())")
            # As the desk: no second value on a temperature-only logger (probe 1),
            # "N/A" for a channel without a valid reading, no values before the first.
            wanted = []
            for dev in devices:
                for i, v in enumerate(dev["values"]):
                    if not dev["read"] or (i == 1 and dev["probe"] == 1):
                        wanted.append("")
                    else:
                        wanted.append("N/A" if v is None else "%.1f" % v)
            numeric = sum(1 for t in shown[0::2] if re.fullmatch(r"-?\d+\.\d", t))
            return shown == wanted and numeric >= tiles - 1 and any(
                re.fullmatch(r"-?\d+\.\d", t) and t != "0.0" for t in shown)

        wait.until(all_tiles_valued)
        page_width = d.execute_script("return document.documentElement.scrollWidth")
        if page_width > width:
            raise AssertionError("the tiles page is %d px wide in a %d px window" % (page_width, width))
        d.save_screenshot(os.path.join(shots, "tiles-%d.png" % width))
        # A temperature-only logger shows one value and one unit, as on the desk
        # (read from the page in one step: the refresh replaces the tiles).
        shown = d.execute_script(
            "return fetch('/api/v1/devices', {credentials: 'same-origin'}).then(r => r.json()).then(list => "
            "[list, [...document.querySelectorAll('#tiles .tile')].map(t => "
            "[...t.querySelectorAll('.unit')].map(u => u.textContent))])")
        for dev, units in zip(shown[0], shown[1]):
            if dev["probe"] == 1 and units != ["温度(℃)", ""]:
                raise AssertionError("temperature-only %s shows units %r" % (dev["name"], units))
            if dev["probe"] != 1 and units[1] == "":
                raise AssertionError("%s shows no unit for channel 2" % dev["name"])
        names = d.execute_script("return [...document.querySelectorAll('#tiles .tile .name')].map(n => n.textContent)")
        print("width %d: tiles %s" % (width, ", ".join(names)))

        # A value changed at the host reaches this very page (a reload would clear the mark).
        if watch:
            watched, values = watch
            d.execute_script("window.torlaxSamePage = true")
            print("watching " + watched, flush=True)

            def tile_shows(drv):
                for tile in drv.find_elements(By.CSS_SELECTOR, "#tiles .tile"):
                    if tile.find_element(By.CSS_SELECTOR, ".name").text == watched:
                        return [v.text for v in tile.find_elements(By.CSS_SELECTOR, ".value")] == values
                return False

            wait.until(tile_shows)
            if d.execute_script("return window.torlaxSamePage === true") is not True:
                raise AssertionError("the page was reloaded")
            print("%s shows %s without a reload" % (watched, "/".join(values)))

        # An unacknowledged alarm is acknowledged with a note, once.
        if d.find_elements(By.CSS_SELECTOR, "#alarms:not(.hidden) .alarm input"):
            d.save_screenshot(os.path.join(shots, "alarms-%d.png" % width))
            d.find_element(By.CSS_SELECTOR, "#alarms .alarm input").send_keys(ACK_NOTE)
            d.find_element(By.CSS_SELECTOR, "#alarms .alarm button").click()
            wait.until(lambda drv: drv.find_elements(By.CSS_SELECTOR, "#alarms.hidden"))
            print("acknowledged with a note")

        # The refresh (every 3 s) replaces the tiles; the status line says when.
        before = d.find_element(By.ID, "status-line").text
        wait.until(lambda drv: drv.find_element(By.ID, "status-line").text != before)

        d.find_elements(By.CSS_SELECTOR, "#tiles .tile")[0].click()
        try:
            wait.until(ec.presence_of_element_located((By.CSS_SELECTOR, "#chart svg polyline")))
        except Exception:
            print("chart: %r" % d.find_element(By.ID, "chart").text)
            print("console: %r" % d.get_log("browser"))
            raise
        wait.until(lambda drv: "平均动力学温度 " in drv.find_element(By.ID, "stats-line").text)
        line = d.find_element(By.ID, "stats-line").text
        if not re.search(r"平均动力学温度 -?\d+\.\d℃", line):
            raise AssertionError("no mean kinetic temperature: " + line)
        d.save_screenshot(os.path.join(shots, "device-%d.png" % width))
        d.execute_script("window.scrollTo(0, document.body.scrollHeight)")
        d.save_screenshot(os.path.join(shots, "device-bottom-%d.png" % width))
        csv = d.execute_script(
            "return fetch(document.getElementById('csv').href, {credentials: 'same-origin'})"
            ".then(r => r.status + ' ' + r.headers.get('Content-Type'))")
        if csv != "200 text/csv; charset=GBK":
            raise AssertionError("the CSV download answered " + str(csv))

        # The range is written and typed as the desk writes times, 24-hour,
        # whatever the browser's locale.
        d.execute_script("window.scrollTo(0, 0)")
        begin, end = d.find_element(By.ID, "from"), d.find_element(By.ID, "to")
        for box in (begin, end):
            if not re.fullmatch(r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}", box.get_attribute("value")):
                raise AssertionError("the range shows %r" % box.get_attribute("value"))
        until = datetime.datetime.strptime(end.get_attribute("value"), "%Y-%m-%d %H:%M:%S")
        # An afternoon hour of the last day (its records are there), typed in 24-hour form.
        day = until.date() if until.time() >= datetime.time(14, 6) else until.date() - datetime.timedelta(days=1)
        typed = day.strftime("%Y-%m-%d ") + "13:05"
        begin.clear()
        begin.send_keys("2027-13-01 25:00" + Keys.ENTER)
        wait.until(lambda drv: drv.find_element(By.ID, "range-error").text == "时间格式应为 2027-01-02 08:00:00")
        begin.clear()
        end.clear()
        begin.send_keys(typed)
        end.send_keys(typed[:11] + "14:05:30" + Keys.ENTER)
        wait.until(lambda drv: drv.find_element(By.ID, "from").get_attribute("value") == typed + ":00" and
                   drv.find_element(By.ID, "range-error").text == "")
        wait.until(lambda drv: drv.execute_script(
            "return decodeURIComponent(document.getElementById('csv').href)").endswith(
                "from=%s:00&to=%s14:05:30" % (typed, typed[:11])))
        # The chart of that hour, with its line: every time tick within it.
        wait.until(lambda drv: drv.execute_script(
            "const svg = document.querySelector('#chart svg');"
            "if (!svg || !svg.querySelector('polyline')) return false;"
            "const ticks = [...svg.querySelectorAll('text')].map(t => t.textContent)"
            "  .filter(t => /^\\d\\d-\\d\\d \\d\\d:\\d\\d$/.test(t));"
            "return ticks.length > 0 && ticks.every(t => t.startsWith(arguments[0]) &&"
            "  t.slice(6) >= '13:05' && t.slice(6) <= '14:05');", typed[5:10]))
        d.save_screenshot(os.path.join(shots, "device-typed-%d.png" % width))
        print("width %d: range typed %s" % (width, typed))

        d.find_element(By.ID, "logout").click()
        wait.until(ec.visibility_of_element_located((By.NAME, "user")))
        status = d.execute_script(
            "return fetch('/api/v1/devices', {credentials: 'same-origin'}).then(r => r.status)")
        if status != 401:
            raise AssertionError("after log-out /api/v1/devices answered %s" % status)
    finally:
        d.quit()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    base, user, password, tiles, shots = sys.argv[1:6]
    os.makedirs(shots, exist_ok=True)
    watch = None
    widths = []
    for a in sys.argv[6:]:
        if a.startswith("--watch="):
            name, values = a[len("--watch="):].rsplit("=", 1)
            watch = (name, values.split("/"))
        else:
            widths.append(int(a))
    for i, width in enumerate(widths):
        check(base, user, password, int(tiles), shots, width, watch if i == 0 else None)
    print("browser check passed")


if __name__ == "__main__":
    main()
