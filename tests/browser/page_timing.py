#!/usr/bin/env python3
"""Times a census page in headless Chromium (a measuring tool for benchmarks,
not a test): how long the page takes to load and lay out, and how long a sort
by a header takes until the next frame is drawn.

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
    done([nav.domContentLoadedEventEnd, nav.loadEventEnd, performance.now()]);
  }));
  if (document.readyState === 'complete') measure(); else window.addEventListener('load', measure);
})"""

SORT = """new Promise(done => {
  const th = Array.from(document.querySelectorAll('#census th')).find(h => h.textContent === %s);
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
    headers = sys.argv[2:] or ["Period", "File", "Volatility"]
    with tempfile.TemporaryDirectory(prefix="cyclomat-timing-") as folder:
        browser = page_test.DevTools(chromium, os.path.join(folder, "profile"), "about:blank")
        try:
            browser.open(url)
            parsed, loaded, drawn = browser.evaluate(LOAD)
            print("parsed %.0f ms, loaded %.0f ms, first frame after load %.0f ms" % (parsed, loaded, drawn))
            for header in headers:
                for clicks in (1, 2):
                    print("sort by %s (click %d): %.0f ms" % (header, clicks, browser.evaluate(SORT % json.dumps(header))))
        finally:
            browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
