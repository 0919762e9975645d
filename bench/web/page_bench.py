#!/usr/bin/env python3
"""Figures of the tiles page in Debian's headless chromium, over a station
whose web view serves 999 devices (web_page_bench starts it and this script):

1. the station's CPU over SECONDS without any browser;
2. navigation -> all 999 tiles painted with their values (performance.now()
   after two animation frames once the last tile has its value), five loads;
3. the station's CPU over SECONDS with TABS tabs open on the tiles page (one
   chromium, background throttling off so every tab refreshes), and the
   /api/v1/devices requests the tabs made meanwhile;
4. the first tab's JS heap after a garbage collection, its DOM node count and
   the memory of the browser's processes (their proportional set size), sampled every 30 s over
   MEMORY_SECONDS in all.

page_bench.py BASE_URL COOKIE_NAME COOKIE_VALUE STATION_PID SECONDS TABS MEMORY_SECONDS
"""
import glob
import os
import shutil
import statistics
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

PAINTED = """
const done = arguments[arguments.length - 1];
function check() {
  const v = document.querySelectorAll('#tiles .tile .value');
  if (document.querySelectorAll('#tiles .tile').length === 999 && v.length === 1998 &&
      v[v.length - 1].textContent !== '') {
    requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now())));
  } else {
    requestAnimationFrame(check);
  }
}
check();
"""


def cpu(pid):
    total = 0.0
    for f in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(f) as s:
                total += int(s.read().split()[0]) / 1e9
        except OSError:
            pass
    return total


def cpu_over(pid, seconds):
    c0, t0 = cpu(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu(pid) - c0) / (time.monotonic() - t0) * 100.0


def browser(profile):
    o = webdriver.ChromeOptions()
    o.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for a in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
              "--window-size=1920,1080", "--lang=zh-CN", "--disable-background-timer-throttling",
              "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows"):
        o.add_argument(a)
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"), options=o)


def devices_requests(d):
    return d.execute_script(
        "return performance.getEntriesByType('resource').filter(e => e.name.endsWith('/api/v1/devices')).length")


def descendants(pid):
    """The processes below pid (chromedriver: the browser and its helpers)."""
    children = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(stat.split("/")[2]))
        except (OSError, IndexError, ValueError):
            pass
    out, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


def resident_mb(pids):
    """Their proportional set size: shared pages counted once over all of them."""
    total = 0
    for p in pids:
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def heap(d):
    d.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    m = {x["name"]: x["value"] for x in d.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
    # The browser's processes together (with one tab: that tab's renderer, the browser, its helpers).
    return m["JSHeapUsedSize"] / 1e6, int(m["Nodes"]), resident_mb(descendants(d.service.process.pid))


def main():
    base, name, value, pid, seconds, tabs, memory_seconds = sys.argv[1:8]
    pid, seconds, tabs, memory_seconds = int(pid), float(seconds), int(tabs), float(memory_seconds)
    idle = cpu_over(pid, seconds)
    print("station CPU without browsers over %.0f s: %.3f %% of a core" % (seconds, idle), flush=True)

    profile = tempfile.mkdtemp(prefix="torlax-page-bench-")
    d = browser(profile)
    try:
        d.set_script_timeout(60)
        d.get(base + "/api/v1/session")
        d.add_cookie({"name": name, "value": value, "path": "/"})
        paint = []
        for _ in range(5):
            d.get(base + "/")
            paint.append(d.execute_async_script(PAINTED))
        print("navigation -> 999 tiles painted: median %.0f ms (of %s; goal <= 1000 ms)"
              % (statistics.median(paint), ", ".join("%.0f" % p for p in paint)), flush=True)

        handles = [d.current_window_handle]
        for _ in range(tabs - 1):
            d.switch_to.new_window("tab")
            d.get(base + "/")
            d.execute_async_script(PAINTED)
            handles.append(d.current_window_handle)
        d.switch_to.window(handles[0])
        d.execute_cdp_cmd("Performance.enable", {})
        started = time.monotonic()
        samples = [(0.0,) + heap(d)]
        time.sleep(5)
        before = []
        for h in handles:
            d.switch_to.window(h)
            before.append(devices_requests(d))
        d.switch_to.window(handles[0])
        busy = cpu_over(pid, seconds)
        after = []
        for h in handles:
            d.switch_to.window(h)
            after.append(devices_requests(d))
        d.switch_to.window(handles[0])
        made = sum(a - b for a, b in zip(after, before))
        print("station CPU with %d tabs over %.0f s: %.3f %% of a core, %.3f %% above none (goal <= 1 %%); "
              "%d /api/v1/devices requests meanwhile, every tab refreshing: %s"
              % (tabs, seconds, busy, busy - idle, made, all(a > b for a, b in zip(after, before))), flush=True)

        while time.monotonic() - started < memory_seconds:
            time.sleep(max(0.0, min(30.0, memory_seconds - (time.monotonic() - started))))
            samples.append((time.monotonic() - started,) + heap(d))
        print("first tab's JS heap after GC / DOM nodes / the PSS of the browser's processes over %.0f s (%d tabs open):"
              % (samples[-1][0], tabs))
        for t, mb, nodes, rss in samples:
            print("  %6.0f s  %7.2f MB  %6d nodes  %8.1f MB PSS" % (t, mb, nodes, rss))
        for what, i in (("heap", 1), ("browser PSS", 3)):
            values = [s[i] for s in samples]
            tenth = max(1, len(values) // 10)
            head, tail = sum(values[:tenth]) / tenth, sum(values[-tenth:]) / tenth
            print("%s: first -> last %+.1f %%, first tenth -> last tenth of the samples %+.1f %%, samples %.2f .. %.2f MB"
                  " (goal: flat, within 10 %%)" % (what, (values[-1] - values[0]) / values[0] * 100.0,
                                                  (tail - head) / head * 100.0, min(values), max(values)))
    finally:
        d.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
