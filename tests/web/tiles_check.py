#!/usr/bin/env python3
"""Opens the web view's tiles page in Debian's headless chromium with a
session cookie already made, waits for TILES tiles, and writes what each
tile shows and how it is drawn (its word, values, units, note, and the
computed colours of its band, body, values, badge and frame) to OUT_JSON,
one object per tile in page order; a screenshot per width goes to SHOT_DIR
as tiles-looks-WIDTH.png. The caller compares the tiles with the desk's.

tiles_check.py BASE_URL COOKIE_NAME COOKIE_VALUE TILES OUT_JSON SHOT_DIR WIDTH...
"""
import json
import os
import shutil
import sys
import tempfile

from selenium.webdriver.support.ui import WebDriverWait

from browser_check import browser  # Debian's chromium, headless, as the sign-in check drives it

WAIT = 60  # seconds: a loaded 2-core machine

# Read in one step: the page replaces its tiles every 3 s.
LOOKS = """
const colour = (e, p) => getComputedStyle(e)[p];
return [...document.querySelectorAll('#tiles .tile')].map(t => ({
  name: t.querySelector('.name').textContent,
  word: t.querySelector('.word').textContent,
  values: [...t.querySelectorAll('.value')].map(v => v.textContent),
  units: [...t.querySelectorAll('.unit')].map(u => u.textContent),
  note: t.querySelector('.note') ? t.querySelector('.note').textContent : '',
  battery: t.querySelector('.battery') ? t.querySelector('.battery').className : '',
  settings: t.querySelector('.settings') ? t.querySelector('.settings').textContent : '',
  band: colour(t.querySelector('.band'), 'backgroundColor'),
  body: colour(t, 'backgroundColor'),
  value: colour(t.querySelector('.value'), 'color'),
  badge: colour(t.querySelector('.word'), 'backgroundColor'),
  frame: colour(t, 'borderTopColor'),
  frameWidth: colour(t, 'borderTopWidth'),
  hatched: colour(t.querySelector('.band'), 'backgroundImage') !== 'none',
  warning: getComputedStyle(t.querySelector('.word'), '::before').content,
  // Band, values and footer stacked across the whole tile.
  stacked: ['.band', '.values', '.foot'].every(s => t.querySelector(s).offsetWidth >= t.clientWidth - 17) &&
    t.querySelector('.band').offsetTop < t.querySelector('.values').offsetTop &&
    t.querySelector('.values').offsetTop < t.querySelector('.foot').offsetTop,
}));
"""


def main():
    base, name, value, tiles, out, shots = sys.argv[1:7]
    widths = [int(w) for w in sys.argv[7:]]
    os.makedirs(shots, exist_ok=True)
    looks = None
    for width in widths:
        profile = tempfile.mkdtemp(prefix="torlax-tiles-")
        d = browser(width, profile)
        try:
            d.set_window_size(width, 1200)
            d.get(base + "/api/v1/session")
            d.add_cookie({"name": name, "value": value, "path": "/"})
            d.get(base + "/")
            WebDriverWait(d, WAIT).until(
                lambda drv: drv.execute_script("return document.querySelectorAll('#tiles .tile .name').length")
                == int(tiles))
            page_width = d.execute_script("return document.documentElement.scrollWidth")
            if page_width > width:
                raise AssertionError("the tiles page is %d px wide in a %d px window" % (page_width, width))
            d.save_screenshot(os.path.join(shots, "tiles-looks-%d.png" % width))
            seen = d.execute_script(LOOKS)
            # The same looks at every width.
            if looks is not None and [(t["name"], t["word"], t["band"]) for t in seen] != \
                    [(t["name"], t["word"], t["band"]) for t in looks]:
                raise AssertionError("the tiles differ between widths")
            looks = looks or seen
            print("width %d: %d tiles" % (width, len(seen)), flush=True)
        finally:
            d.quit()
            shutil.rmtree(profile, ignore_errors=True)
    with open(out, "w", encoding="utf-8") as f:
        json.dump(looks, f, ensure_ascii=False)
    print("tiles check done")


if __name__ == "__main__":
    main()
