#!/usr/bin/env python3
"""Drives Debian's headless chromium through the web view of "TORLAX
--central": signs in, waits for a card per site with the figures of
/api/v1/sites, follows the link of SITE to its tiles under /sites/SITE/
(every tile with the values of that site's /api/v1/devices, its alarm list
without acknowledgement controls), opens a device's chart; at each width
given, with a screenshot of each page.

central_browser_check.py BASE_URL USER PASSWORD SITES SITE TILES SHOT_DIR WIDTH...
"""
import os
import re
import shutil
import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_check import WAIT, browser  # noqa: E402


def fetch_json(d, path):
    return d.execute_script(
        "return fetch(arguments[0], {credentials: 'same-origin'}).then(r => r.json())", path)


def check(base, user, password, sites, site, tiles, shots, width):
    profile = tempfile.mkdtemp(prefix="torlax-chromium-")
    d = browser(width, profile)
    try:
        d.set_window_size(width, 900)
        d.get(base + "/")
        wait = WebDriverWait(d, WAIT)
        wait.until(ec.visibility_of_element_located((By.NAME, "user"))).send_keys(user)
        d.find_element(By.NAME, "password").send_keys(password + Keys.ENTER)

        # A card per site, its figures those of /api/v1/sites.
        def cards_match(drv):
            cards = drv.find_elements(By.CSS_SELECTOR, "#sites .site-card")
            if len(cards) != sites:
                return False
            listed = fetch_json(drv, "/api/v1/sites")
            for card, s in zip(cards, listed):
                text = card.text
                if card.get_attribute("href") != base + "/sites/" + s["site"] + "/":
                    return False
                if s["site"] not in text or ("%d 台" % s["devices"]) not in text or ("%d 条" % s["alarms"]) not in text:
                    return False
                lag = "未知" if s["lag_seconds"] is None else "%d 秒" % s["lag_seconds"]
                if lag not in text or (s["newest"] or "—") not in text:
                    return False
            return True

        wait.until(cards_match)
        if d.execute_script("return document.documentElement.scrollWidth") > width:
            raise AssertionError("the sites page is wider than %d px" % width)
        d.save_screenshot(os.path.join(shots, "central-sites-%d.png" % width))
        print("width %d: sites %s" % (width, ", ".join(
            c.get_attribute("data-site") for c in d.find_elements(By.CSS_SELECTOR, "#sites .site-card"))))

        # The site's link leads to its own tiles, with its values.
        d.find_element(By.CSS_SELECTOR, "#sites .site-card[data-site='%s']" % site).click()
        wait.until(lambda drv: drv.current_url == base + "/sites/" + site + "/")

        def site_tiles_valued(drv):
            names = drv.find_elements(By.CSS_SELECTOR, "#tiles .tile .name")
            if len(names) != tiles:
                return False
            shown = [v.text for v in drv.find_elements(By.CSS_SELECTOR, "#tiles .tile .value")]
            wanted = []
            for dev in fetch_json(drv, "/sites/" + site + "/api/v1/devices"):
                for v in dev["values"]:
                    wanted.append("N/A" if v is None else "%.1f" % v)
            return shown == wanted and any(re.fullmatch(r"-?\d+\.\d", t) for t in shown)

        wait.until(site_tiles_valued)
        head = d.find_element(By.ID, "site-head").text
        if site not in head:
            raise AssertionError("the tiles page does not name its site: %r" % head)
        # The site's unacknowledged alarms are listed, read-only.
        wait.until(lambda drv: drv.find_elements(By.CSS_SELECTOR, "#alarms:not(.hidden) .alarm .what"))
        if d.find_elements(By.CSS_SELECTOR, "#alarms .alarm input, #alarms .alarm button"):
            raise AssertionError("acknowledgement controls on the central server's read-only page")
        print("alarm list: " + d.find_element(By.CSS_SELECTOR, "#alarms .alarm .what").text)
        if d.execute_script("return document.documentElement.scrollWidth") > width:
            raise AssertionError("the site's tiles page is wider than %d px" % width)
        d.save_screenshot(os.path.join(shots, "central-tiles-%d.png" % width))

        d.find_elements(By.CSS_SELECTOR, "#tiles .tile")[0].click()
        wait.until(ec.presence_of_element_located((By.CSS_SELECTOR, "#chart svg polyline")))
        wait.until(lambda drv: "平均动力学温度 " in drv.find_element(By.ID, "stats-line").text)
        line = d.find_element(By.ID, "stats-line").text
        if not re.search(r"记录 [1-9]\d* 条.*平均动力学温度 -?\d+\.\d℃", line):
            raise AssertionError("no statistics of the site's records: " + line)
        if d.find_element(By.ID, "csv").is_displayed():
            raise AssertionError("a download link on the central server, whose export reads no site")
        limits = d.find_elements(By.CSS_SELECTOR, "#chart svg line[stroke-dasharray]")
        if not limits:
            raise AssertionError("the site device's limits are not drawn")
        d.save_screenshot(os.path.join(shots, "central-device-%d.png" % width))
        print("width %d: chart of %s" % (width, d.find_element(By.ID, "device-title").text))

        d.find_element(By.ID, "back").click()
        wait.until(ec.visibility_of_element_located((By.ID, "tiles")))
        d.find_element(By.CSS_SELECTOR, "#site-head a").click()
        wait.until(lambda drv: drv.find_elements(By.CSS_SELECTOR, "#sites .site-card"))
    finally:
        d.quit()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    base, user, password, sites, site, tiles, shots = sys.argv[1:8]
    os.makedirs(shots, exist_ok=True)
    for width in sys.argv[8:]:
        check(base, user, password, int(sites), site, int(tiles), shots, int(width))
    print("central browser check passed")


if __name__ == "__main__":
    main()
