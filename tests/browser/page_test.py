#!/usr/bin/env python3
"""Browser tests of the census page: headless Chromium opens the page of a small
hand-made census from a file URL.

    page_test.py Table|Screenshot|SortFilterAndScript MAKE_TEST_PAGE [ARGS...]

MAKE_TEST_PAGE ARGS... PAGE LINES writes the page and the records' JSON Lines.

Table: the DOM after loading (--dump-dom; with script off, through the
debugging pipe) holds one row per record showing the record's figures. Screenshot: the rendered page is
not blank and shows the chart and the pictures. SortFilterAndScript: driven
over the remote debugging pipe, real clicks on headers sort, the filter
filters, every picture decodes, and no script from a file name runs.

Only the standard library; exits 77 (skipped) when Chromium is not installed.
"""

import html.parser
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
TIMEOUT = 90


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def chromium_command(chromium, profile, *extra):
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile, "--hide-scrollbars", "--window-size=1500,1100"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    return command + list(extra)


def make_page(maker, folder):
    page = os.path.join(folder, "census.html")
    lines = os.path.join(folder, "census.jsonl")
    subprocess.run(maker + [page, lines], check=True, timeout=TIMEOUT)
    with open(lines, encoding="utf-8") as f:
        records = [json.loads(line) for line in f]
    return "file://" + page, records


# What a row shows of a record: the cells checked, by header, as the page
# formats them (percentages as the report computes them, n/a in ok records).
def percent(numerator, denominator):
    return "%.2f%%" % (numerator * 100.0 / denominator)


def expected_cells(index, r):
    ok = r["status"] == "ok"
    none = "n/a" if ok else ""

    def number(key):
        return none if r[key] is None else str(r[key])

    def decimal(key):
        return none if r[key] is None else "%.2f" % r[key]

    cells = {
        "#": str(index + 1), "File": r["file"], "Obj": str(r["object"]), "x": number("x"), "y": number("y"),
        "Mod": number("mod"), "Pop min": number("population_min"), "Pop max": number("population_max"),
        "Pop avg": decimal("population_avg"), "Rotor": number("rotor"), "Stator": number("stator"),
        "Heat min": number("heat_min"), "Heat max": number("heat_max"), "Heat avg": decimal("heat_avg"),
        "Rule": r["rule"] or "", "Status": r["status"], "Message": r["message"] or "",
    }
    if ok:
        full = sum(e["count"] for e in r["cell_periods"] if e["period"] == r["period"])
        cells["Period"] = str(r["period"]) + (" mixed" if r["mixed"] else "")
        cells["Volatility"] = percent(r["rotor"], r["active"])
        cells["Strict vol."] = percent(full, r["active"])
        cells["Temp."] = percent(r["heat_avg"], r["active"])
        cells["Rotor temp."] = percent(r["heat_avg"], r["rotor"]) if r["rotor"] else "n/a"
        cells["Box"] = "%d \u00d7 %d" % (r["box_width"], r["box_height"])
        cells["Cell periods"] = " ".join("%d:%d" % (e["period"], e["count"]) for e in r["cell_periods"])
        cells["Rule range"] = r["rule_min"] + ("" if r["rule_max"] == r["rule_min"] else " \u2013 " + r["rule_max"])
    return cells


class TableReader(html.parser.HTMLParser):
    """Collects the header texts and the rows of table#census, and every
    script element and event-handler attribute of the document."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.in_table = self.in_head = False
        self.headers, self.rows = [], []
        self.cell = None
        self.scripts = 0
        self.handlers = []
        self.tools_hidden = None

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        self.handlers += [name for name, _ in attrs if name.startswith("on")]
        if tag == "script":
            self.scripts += 1
        if attributes.get("id") == "tools":
            self.tools_hidden = "hidden" in attributes
        if tag == "table" and attributes.get("id") == "census":
            self.in_table = True
        elif self.in_table and tag in ("thead", "tbody"):
            self.in_head = tag == "thead"
        elif self.in_table and tag == "tr" and not self.in_head:
            self.rows.append([])
        elif self.in_table and tag in ("td", "th"):
            self.cell = []

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            text = " ".join("".join(self.cell).split())
            (self.headers if self.in_head else self.rows[-1]).append(text)
            self.cell = None
        if tag == "table":
            self.in_table = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data)


def read_table(text):
    reader = TableReader()
    reader.feed(text)
    return reader


def dump_dom(chromium, profile, url):
    done = subprocess.run(chromium_command(chromium, profile, "--dump-dom", url),
                          capture_output=True, text=True, timeout=TIMEOUT)
    if done.returncode != 0:
        raise AssertionError("chromium --dump-dom failed: " + done.stderr[-2000:])
    return done.stdout


def dom_without_script(chromium, profile, url):
    """The DOM of the page loaded with script switched off (--dump-dom needs
    script itself, so this goes through the debugging pipe)."""
    browser = DevTools(chromium, profile, "about:blank")
    try:
        browser.page("Emulation.setScriptExecutionDisabled", value=True)
        browser.page("Page.navigate", url=url + "?noscript")
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            try:
                root = browser.page("DOM.getDocument", depth=-1)["root"]
                text = browser.page("DOM.getOuterHTML", nodeId=root["nodeId"])["outerHTML"]
            except AssertionError:
                continue  # the document was replaced in between: ask again
            # The page's script element comes last: the parser is through.
            if root.get("documentURL", "").endswith("?noscript") and "</script>" in text:
                return text
            time.sleep(0.1)
        raise AssertionError("the page did not load with script off")
    finally:
        browser.close()


def check_table(chromium, folder, maker):
    url, records = make_page(maker, folder)
    failures = []
    for label, text in (("script on", dump_dom(chromium, os.path.join(folder, "profile-on"), url)),
                        ("script off", dom_without_script(chromium, os.path.join(folder, "profile-off"), url))):
        reader = read_table(text)
        if len(reader.rows) != len(records):
            failures.append("%s: %d rows for %d records" % (label, len(reader.rows), len(records)))
            continue
        for index, (row, record) in enumerate(zip(reader.rows, records)):
            shown = dict(zip(reader.headers, row))
            for header, text in expected_cells(index, record).items():
                if shown.get(header) != text:
                    failures.append("%s, row %d, %s: %r, expected %r" % (label, index + 1, header, shown.get(header), text))
        # The filter needs script: without it, it stays hidden.
        if reader.tools_hidden != (label == "script off"):
            failures.append("%s: filter hidden is %s" % (label, reader.tools_hidden))
        if reader.scripts != 1 or reader.handlers:
            failures.append("%s: %d scripts, handlers %s" % (label, reader.scripts, reader.handlers))
    return failures


def png_pixels(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG form"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def check_screenshot(chromium, folder, maker):
    url, _ = make_page(maker, folder)
    shot = os.path.join(folder, "shot.png")
    subprocess.run(chromium_command(chromium, os.path.join(folder, "profile"), "--screenshot=" + shot, url),
                   capture_output=True, timeout=TIMEOUT, check=True)
    width, height, rows = png_pixels(shot)
    counts = {}
    for row in rows:
        for pixel in row:
            counts[pixel] = counts.get(pixel, 0) + 1
    failures = []
    if (width, height) != (1500, 1100):
        failures.append("screenshot is %d x %d" % (width, height))
    if len(counts) < 20 or max(counts.values()) > 0.97 * width * height:
        failures.append("screenshot looks blank: %d colours" % len(counts))
    # The bars of the chart, and the grey of the pictures' dead cells: far
    # more of it than the swatches of the colour key hold.
    for what, colour, least in (("chart bars", (0x5a, 0x7f, 0xb8), 1000), ("map grey", (192, 192, 192), 5000)):
        if counts.get(colour, 0) < least:
            failures.append("%s: %d pixels of %s" % (what, counts.get(colour, 0), colour))
    return failures


class DevTools:
    """Chromium driven over --remote-debugging-pipe: JSON messages ending in a
    NUL byte, commands read by the browser from fd 3, answers on fd 4."""

    def __init__(self, chromium, profile, url):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        # Moved clear of 3 and 4 first, so that the child's dup2 always copies.
        ends = [os.dup(fd) for fd in (to_browser_read, from_browser_write)]
        for fd in (to_browser_read, from_browser_write):
            os.close(fd)
        high = [os.dup2(fd, 100 + i, inheritable=False) for i, fd in enumerate(ends)]
        for fd in ends:
            os.close(fd)

        def wire():
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)

        self.process = subprocess.Popen(
            chromium_command(chromium, profile, "--remote-debugging-pipe", url),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            close_fds=False, preexec_fn=wire)
        for fd in high:
            os.close(fd)
        self.buffer = b""
        self.next_id = 0
        page = next(t for t in self.command("Target.getTargets")["targetInfos"] if t["type"] == "page")
        self.session = self.command("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]

    def command(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = os.read(self.from_browser, 1 << 16)
                if not chunk:
                    raise AssertionError("chromium closed the debugging pipe")
                self.buffer += chunk
            text, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(text)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise AssertionError("%s: %s" % (method, answer["error"]))
                return answer["result"]

    def page(self, method, **params):
        return self.command(method, self.session, **params)

    def evaluate(self, expression):
        result = self.page("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise AssertionError("script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.page("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def open(self, url):
        """Navigates to url and returns once its load event has passed."""
        self.page("Page.navigate", url=url)
        deadline = time.monotonic() + TIMEOUT
        loaded = "location.href === %s && document.readyState === 'complete'" % json.dumps(url)
        while not self.evaluate(loaded):
            if time.monotonic() > deadline:
                raise AssertionError("%s did not load" % url)
            time.sleep(0.05)

    def close(self):
        try:
            self.command("Browser.close")
        except (AssertionError, OSError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)



# The header's centre on screen, after scrolling it into view.
HEADER_POSITION = """(() => {
  const th = Array.from(document.querySelectorAll('#census th')).find(h => h.textContent === %s);
  th.scrollIntoView({block: 'center', inline: 'center'});
  const r = th.getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2];
})()"""

# Of every row in table order: the record number, the column's sort value
# (data-v or text) and whether the row is shown.
COLUMN_STATE = """(() => {
  const heads = Array.from(document.querySelectorAll('#census th')).map(h => h.textContent);
  const column = heads.indexOf(%s);
  return Array.from(document.querySelectorAll('#census tbody tr')).map(row => {
    const cell = row.cells[column];
    return [Number(row.cells[0].textContent), cell.getAttribute('data-v') ?? cell.textContent, !row.hidden];
  });
})()"""

PICTURES = """Array.from(document.images).map(i => [i.alt, i.complete && i.naturalWidth > 0, i.naturalWidth])"""


def sort_failures(label, state, descending):
    """Rows with a number (parseFloat of the value) come first, ordered, ties in
    record order; the rest after them, in record order."""
    def number(text):
        try:
            return float(text.split()[0])
        except (ValueError, IndexError):
            return None
    keyed = [(number(value), index) for index, value, _ in state]
    present = [k for k in keyed if k[0] is not None]
    absent = [k for k in keyed if k[0] is None]
    ordered = sorted(present, key=lambda k: (-k[0] if descending else k[0], k[1])) + sorted(absent, key=lambda k: k[1])
    return [] if keyed == ordered else ["%s: order %s" % (label, [k[1] for k in keyed])]


def check_interaction(chromium, folder, maker):
    url, records = make_page(maker, folder)
    browser = DevTools(chromium, os.path.join(folder, "profile"), "about:blank")
    failures = []
    try:
        browser.open(url)
        for header, clicks in (("Period", 1), ("Period", 2), ("Volatility", 1)):
            x, y = browser.evaluate(HEADER_POSITION % json.dumps(header))
            browser.click(x, y)
            state = browser.evaluate(COLUMN_STATE % json.dumps(header))
            failures += sort_failures("%s after %d click(s)" % (header, clicks), state, clicks == 2)
            if len(state) != len(records):
                failures.append("%s: %d rows" % (header, len(state)))
        sort_marks = browser.evaluate("Array.from(document.querySelectorAll('#census th[aria-sort]')).map(h => [h.textContent, h.getAttribute('aria-sort')])")
        if sort_marks != [["Volatility", "ascending"]]:
            failures.append("sort marks: %s" % sort_marks)

        # Typing a rule into the filter leaves the rows of that rule.
        x, y = browser.evaluate("(() => { const f = document.getElementById('filter'); f.scrollIntoView(); f.focus(); const r = f.getBoundingClientRect(); return [r.left + 5, r.top + 5]; })()")
        browser.page("Input.insertText", text="b36/S23")
        state = browser.evaluate(COLUMN_STATE % json.dumps("Rule"))
        shown = sorted(index for index, _, visible in state if visible)
        wanted = [i + 1 for i, r in enumerate(records) if (r["rule"] or "").lower() == "b36/s23"]
        if shown != wanted or not wanted:
            failures.append("filter b36/S23 shows records %s, expected %s" % (shown, wanted))

        pictures = browser.evaluate(PICTURES)
        ok = sum(1 for r in records if r["status"] == "ok")
        maps = [p for p in pictures if p[0] == "period map"]
        cycles = [p for p in pictures if p[0] == "cycle"]
        if len(maps) != ok or not all(p[1] for p in pictures):
            failures.append("pictures: %s" % pictures)

        # The hostile file names are text, and nothing of them ran.
        files = browser.evaluate("Array.from(document.querySelectorAll('#census tbody tr')).map(r => r.cells[1].textContent)")
        for r in records:
            if r["file"] not in files:
                failures.append("file name not shown as text: %r" % r["file"])
        ran = browser.evaluate("[typeof window.pwned, document.scripts.length, document.querySelectorAll('[onerror]').length]")
        if ran != ["undefined", 1, 0]:
            failures.append("script from the records: %s" % ran)
    finally:
        browser.close()
    return failures


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    check, maker = sys.argv[1], sys.argv[2:]
    chromium = find_chromium()
    if chromium is None:
        print("skipped: Chromium is not installed")
        return SKIP
    checks = {"Table": check_table, "Screenshot": check_screenshot, "SortFilterAndScript": check_interaction}
    with tempfile.TemporaryDirectory(prefix="cyclomat-page-") as folder:
        failures = checks[check](chromium, folder, maker)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
