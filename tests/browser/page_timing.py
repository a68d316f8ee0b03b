#!/usr/bin/env python3
"""Times a census page in headless Chromium (a measuring tool for benchmarks,
not a test): the first paint, when the page's script is ready (sorting
works), the load, and how long a sort of all rows by a header takes until the
next frame is drawn; then when the script has laid out every row (all of
them are in the accessibility tree), and the sorts again.

    page_timing.py PAGE.html [HEADER...]

Prints one line per measure, in milliseconds. Exits 77 without Chromium.
"""

import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test  # noqa: E402

LOAD = """new Promise(done => {
  const measure = () => requestAnimationFrame(() => setTimeout(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    const paint = performance.getEntriesByName('first-paint')[0];
    const ready = performance.getEntriesByName('cyclomat-ready')[0];
    done([paint ? paint.startTime : -1, ready ? ready.startTime : -1, nav.loadEventEnd, document.querySelectorAll('#census tbody tr').length]);
  }));
  if (document.readyState === 'complete') measure(); else window.addEventListener('load', measure);
})"""

LAID = """new Promise(done => {
  const wait = () => document.documentElement.dataset.laid ? done(performance.now()) : setTimeout(wait, 20);
  wait();
})"""

SORT = """new Promise(done => {
  const th = document.querySelector('#census th[data-k=' + %s + ']');
  const start = performance.now();
  th.click();
  requestAnimationFrame(() => setTimeout(() => done(performance.now() - start)));
})"""


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    chromium = page_test.find_chromium()
    if chromium is None:
        print("skipped: Chromium is not installed")
        return page_test.SKIP
    url = "file://" + os.path.abspath(sys.argv[1])
    headers = sys.argv[2:] or ["period", "file", "volatility"]
    with tempfile.TemporaryDirectory(prefix="cyclomat-timing-") as folder:
        browser = page_test.DevTools(chromium, os.path.join(folder, "profile"), "about:blank")
        try:
            browser.open(url)
            paint, ready, loaded, rows = browser.evaluate(LOAD)
            print("%d rows: first paint %.0f ms, script ready (sortable) %.0f ms, loaded %.0f ms" % (rows, paint, ready, loaded))
            for when in ("", ", every row laid out"):
                if when:
                    print("every row laid out at %.0f ms" % browser.evaluate(LAID))
                for header in headers:
                    for clicks in (1, 2):
                        took = browser.evaluate(SORT % json.dumps(json.dumps(header)))
                        print("sort of all rows by %s (click %d%s): %.0f ms" % (header, clicks, when, took))
                        if when:
                            browser.evaluate(LAID)
        finally:
            browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
