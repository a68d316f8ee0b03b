#!/usr/bin/env python3
"""Browser tests of the census page: headless Chromium opens a census page
from a file URL and is driven over its debugging pipe.

    page_test.py CHECK [--census CENSUS] MAKER [ARGS...]

MAKER ARGS... PAGE LINES writes the page and the records' JSON Lines (the
hand-made census of make_test_page, or census_page.sh's real one). CENSUS,
where a check needs it, is cyclomat-census, which analyses the RLE copied
from the page. The checks:

Table: the DOM after loading, with script on and off, holds one row per
record showing the record's figures. Screenshot: the rendered page shows the
chart and the pictures. Layout: no sideways page scroll at 1400 x 900, the
identity columns stay in view, a phone shows cards, dark mode is dark and
print shows every visible column, every picture and the chart. Interaction:
headers sort by click, Enter and Space, on several keys; the table is one tab
stop, the arrows move between rows; filters by range give the counts the JSON
Lines give; a chart bar filters; the view lives in the address; #FILE:OBJECT
opens its row; names from the records stay text; the skip link, PageUp and
PageDown, Escape from a filter, the tab stop after a sort. Pictures: every
picture draws, the players step exactly and respect reduced motion, the
detail's player steps back, seeks, zooms and pans, with a still picture of a
still life. Accessibility: every row is in the accessibility tree, every
sortable header has aria-sort, the pictures have their text. CopyRle: the RLE
copied from three rows, analysed by the census, gives those rows' figures.
LargePage: a record 9000 rows down a page of 14 000 opened by its address
lands in view, on a laptop and a phone; codes hundreds of characters long
leave the page its width. Rules: the players of an isotropic rule's objects
step by that rule. Growth: a gun's player plays two of its periods, and its
ships read and filter as text. Downloads: the rows of a view, or those chosen, downloaded
as CSV, JSON Lines and RLE, are the census's own output for those records.

Only the standard library; exits 77 (skipped) when Chromium is not installed.
"""

import html.parser
import re
import urllib.parse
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
DRH = "/usr/share/golly/Patterns/Life/Oscillators/DRH-oscillators.rle"

# In a page's script: waits until test() holds, polling, for as long as a
# loaded machine may need (a browser starved of CPU runs its timers and
# frames late), and throws past that.
UNTIL = """const until = async (test, what) => {
  const end = performance.now() + %d;
  while (!test()) {
    if (performance.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise(done => setTimeout(done, 30));
  }
};""" % (TIMEOUT * 1000 // 2)


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def chromium_command(chromium, profile, *extra, size=(1400, 900)):
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile, "--hide-scrollbars", "--window-size=%d,%d" % size]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    return command + list(extra)


def make_page(maker, folder, name="census", count=None):
    page = os.path.join(folder, name + ".html")
    lines = os.path.join(folder, name + ".jsonl")
    subprocess.run(maker + [page, lines] + ([str(count)] if count else []), check=True, timeout=TIMEOUT)
    with open(lines, encoding="utf-8", errors="replace") as f:
        records = [json.loads(line) for line in f]
    return "file://" + page, records


def common_folder(records):
    folders = [r["file"][:r["file"].rfind("/") + 1] for r in records]
    common = os.path.commonprefix(folders) if folders else ""
    return common[:common.rfind("/") + 1]


# What a row shows of a record: the cells checked, by header, as the page
# formats them (percentages as the report computes them, n/a in ok records).
def percent(numerator, denominator):
    return "%.2f%%" % (numerator * 100.0 / denominator)


KIND_WORDS = {"still_life": "still life"}
STATUS_WORDS = {"no_period": "no period"}


def expected_cells(index, r, folder):
    ok = r["status"] == "ok"
    none = "n/a" if ok else ""

    def number(key):
        return none if r.get(key) is None else str(r[key])

    def decimal(key):
        return none if r.get(key) is None else "%.2f" % r[key]

    shown = r["file"][len(folder):]
    identity = ((r.get("name") or "") + " " if r.get("name") else "") + shown
    if r["status"] == "error":
        identity += " " + r["message"]
    elif r.get("warning"):
        identity += " " + r["warning"]
    kind = KIND_WORDS.get(r.get("kind"), r.get("kind")) or ("error" if r["status"] == "error" else "")
    cells = {
        "#": str(index + 1), "Obj": str(r["object"]), "x": number("x"), "y": number("y"), "Kind": kind,
        "Mod": number("mod"), "Pop min": number("population_min"), "Pop max": number("population_max"),
        "Pop avg": decimal("population_avg"), "Rotor": number("rotor"), "Stator": number("stator"),
        "Heat min": number("heat_min"), "Heat max": number("heat_max"), "Heat": decimal("heat_avg"),
        "Rule": r["rule"] or "", "Status": STATUS_WORDS.get(r["status"], r["status"]),
        "apgcode": r.get("apgcode") or "", "Speed": speed_text(r), "Name": r.get("name") or "",
    }
    if not (r["status"] == "error" and r["message"].startswith("Pattern too large")):
        cells["File"] = " ".join(identity.split())
        cells["Message"] = r["message"] or ""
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
        if r.get("int_rule_min"):
            low, high = r["int_rule_min"], r["int_rule_max"]
            cells["INT range"] = low + ("" if high == low else " \u2013 " + high)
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
        elif self.in_table and ((tag == "th" and self.in_head) or (tag == "td" and not self.in_head)):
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
            # The page's script element comes last, after the data blocks:
            # the parser is through.
            if root.get("documentURL", "").endswith("?noscript") and text.count("</script>") >= 3:
                return text
            time.sleep(0.1)
        raise AssertionError("the page did not load with script off")
    finally:
        browser.close()


def dom_with_every_column(chromium, profile, url):
    """The DOM once every column has been asked for in the chooser."""
    browser = DevTools(chromium, profile, "about:blank")
    try:
        browser.open_ready(url)
        browser.evaluate("document.querySelectorAll('#tools input[type=checkbox]').forEach(c => { if (!c.checked) c.click(); })")
        return browser.evaluate("document.documentElement.outerHTML")
    finally:
        browser.close()


def check_table(chromium, folder, maker, census):
    url, records = make_page(maker, folder)
    common = common_folder(records)
    failures = []
    for label, dom in (("script on", dump_dom(chromium, os.path.join(folder, "profile-on"), url)),
                       ("script off", dom_without_script(chromium, os.path.join(folder, "profile-off"), url)),
                       ("every column", dom_with_every_column(chromium, os.path.join(folder, "profile-all"), url))):
        reader = TableReader()
        reader.feed(dom)
        if len(reader.rows) != len(records):
            failures.append("%s: %d rows for %d records" % (label, len(reader.rows), len(records)))
            continue
        for index, (row, record) in enumerate(zip(reader.rows, records)):
            shown = dict(zip(reader.headers, row))
            for header, text in expected_cells(index, record, common).items():
                if header not in reader.headers and label != "every column":
                    continue  # made by the script when asked for
                if shown.get(header) != text:
                    failures.append("%s, row %d, %s: %r, expected %r" % (label, index + 1, header, shown.get(header), text))
        if label == "every column" and len(reader.headers) < len(expected_cells(0, records[0], common)):
            failures.append("every column: only %s" % reader.headers)
        # The script writes the summary again from the rows shown: with
        # every row shown, the same line as the page's own.
        summary = re.search(r'<p id="kinds">(.*?)</p>', dom)
        if label == "script off":
            written = summary.group(1) if summary else None
        elif label == "script on":
            scripted = summary.group(1) if summary else None
        # The tools need script: without it, they stay hidden.
        if reader.tools_hidden != (label == "script off"):
            failures.append("%s: tools hidden is %s" % (label, reader.tools_hidden))
        # The data blocks and the page's script; no handler from the records.
        if reader.scripts != 3 or reader.handlers:
            failures.append("%s: %d scripts, handlers %s" % (label, reader.scripts, reader.handlers))
    if scripted != written:
        failures.append("summary with script %r, without %r" % (scripted, written))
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



def colour_counts(path):
    width, height, rows = png_pixels(path)
    counts = {}
    for row in rows:
        for pixel in row:
            counts[pixel] = counts.get(pixel, 0) + 1
    return width, height, counts


def check_screenshot(chromium, folder, maker, census):
    url, _ = make_page(maker, folder)
    shot = os.path.join(folder, "shot.png")
    subprocess.run(chromium_command(chromium, os.path.join(folder, "profile"), "--screenshot=" + shot,
                                    "--virtual-time-budget=3000", url),
                   capture_output=True, timeout=TIMEOUT, check=True)
    width, height, counts = colour_counts(shot)
    failures = []
    if (width, height) != (1400, 900):
        failures.append("screenshot is %d x %d" % (width, height))
    if len(counts) < 20 or max(counts.values()) > 0.97 * width * height:
        failures.append("screenshot looks blank: %d colours" % len(counts))
    # The bars of the chart, the grey of the maps' dead cells, and the black
    # of the players' background.
    for what, colour, least in (("chart bars", (0x5a, 0x7f, 0xb8), 1000), ("map grey", (192, 192, 192), 2000),
                                ("cycle black", (0, 0, 0), 2000)):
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




    def key(self, key, code, virtual):
        """Presses and releases a key on whatever has the focus."""
        text = {"Enter": "\r", " ": " "}.get(key, "")
        self.page("Input.dispatchKeyEvent", type="keyDown", key=key, code=code, windowsVirtualKeyCode=virtual,
                  text=text)
        self.page("Input.dispatchKeyEvent", type="keyUp", key=key, code=code, windowsVirtualKeyCode=virtual)

    def wait(self, expression, what):
        deadline = time.monotonic() + TIMEOUT
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.05)

    def open_ready(self, url):
        self.open(url)
        self.wait("document.documentElement.dataset.ready === '1'", "the page's script")


def opened(chromium, folder, url, name="profile"):
    browser = DevTools(chromium, os.path.join(folder, name), "about:blank")
    browser.open_ready(url)
    return browser


# Of every row in table order: the record number (from 1), and whether shown.
ROW_STATE_BY_ID = """Array.from(document.querySelectorAll('#census tbody tr:not(.detail)')).map(row => [row.id, !row.hidden])"""


class RowState:
    """Of every row in table order: the record number (from 1), and whether shown."""

    def __init__(self, records):
        common = common_folder(records)
        self.number = {r["file"][len(common):] + ":" + str(r["object"]): i + 1 for i, r in enumerate(records)}

    def __call__(self, browser):
        return [[self.number[row_id], shown] for row_id, shown in browser.evaluate(ROW_STATE_BY_ID)]

CLICK_HEADER = """(() => {
  const th = document.querySelector('#census th[data-k=%s]');
  th.scrollIntoView({block: 'nearest', inline: 'nearest'});
  const r = th.getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2];
})()"""

FIELD_OF = {"period": "period", "mod": "mod", "popmin": "population_min", "volatility": "volatility",
            "box": "box_area", "heat": "heat_avg"}


def sort_key_of(record, key):
    value = record.get(FIELD_OF[key])
    return None if value is None else value


def expected_order(records, keys):
    """Record numbers sorted by (key, direction) pairs: rows without a figure
    last under each key, ties in record order."""
    def compare(a, b):
        for key, direction in keys:
            x, y = sort_key_of(records[a], key), sort_key_of(records[b], key)
            if x is None or y is None:
                if x is None and y is None:
                    continue
                return 1 if x is None else -1
            if x != y:
                return (-1 if x < y else 1) * direction
        return a - b
    import functools
    return [i + 1 for i in sorted(range(len(records)), key=functools.cmp_to_key(compare))]


def check_sorting(browser, records):
    row_state = RowState(records)
    failures = []
    marks = browser.evaluate("Array.from(document.querySelectorAll('#census th')).filter(h => !h.classList.contains('p')).map(h => h.getAttribute('aria-sort'))")
    if set(marks) != {"none"}:
        failures.append("aria-sort before sorting: %s" % marks)
    steps = (("period", "click", [("period", 1)]), ("period", "click", [("period", -1)]),
             ("volatility", "click", [("volatility", 1), ("period", -1)]),
             ("mod", "Space", [("mod", 1), ("volatility", 1), ("period", -1)]),
             ("mod", "Enter", [("mod", -1), ("volatility", 1), ("period", -1)]))
    for key, how, keys in steps:
        if how == "click":
            x, y = browser.evaluate(CLICK_HEADER % key)
            browser.click(x, y)
        else:
            browser.evaluate("document.querySelector('#census th[data-k=%s]').focus()" % key)
            before = browser.evaluate("[scrollY, document.getElementById('box').scrollTop]")
            if how == "Space":
                browser.key(" ", "Space", 32)
            else:
                browser.key("Enter", "Enter", 13)
            after = browser.evaluate("[scrollY, document.getElementById('box').scrollTop]")
            if before != after:
                failures.append("%s on a header scrolled from %s to %s" % (how, before, after))
        order = [index for index, _ in row_state(browser)]
        wanted = expected_order(records, keys)
        if order != wanted:
            failures.append("sorted by %s (%s): %s, expected %s" % (keys, how, order, wanted))
        mark = browser.evaluate("document.querySelector('#census th[data-k=%s]').getAttribute('aria-sort')" % key)
        if mark != ("ascending" if keys[0][1] > 0 else "descending"):
            failures.append("aria-sort of %s after %s: %s" % (key, how, mark))
    return failures


def type_filter(browser, key, text):
    browser.evaluate("(() => { const i = document.querySelector('#census tr.filters input[aria-label=\"filter ' + "
                     "document.querySelector('#census th[data-k=%s]').textContent + '\"]'); i.value = ''; "
                     "i.focus(); })()" % key)
    browser.page("Input.insertText", text=text)
    browser.evaluate("new Promise(done => setTimeout(done, 400))")


def jq_count(lines, expression):
    """Records of the JSON Lines for which the jq expression holds."""
    done = subprocess.run(["jq", "-s", "[.[] | select(%s)] | length" % expression], input=lines,
                          capture_output=True, text=True, timeout=TIMEOUT, check=True)
    return int(done.stdout)


# Filters, the same selection in jq, and in Python (a value of null fails):
# ranges and comparisons, then the field's own notation for speeds, periods
# and apgcodes (whole codes, a "*" for a prefix).
def number_in(record, field, test):
    return record.get(field) is not None and test(record[field])


def speed_text(record):
    """The speed as the field writes it, its direction after it: "c/4 d"."""
    speed = record.get("speed") or ""
    letter = {"diagonal": "d", "orthogonal": "o"}.get(record.get("direction"))
    return speed + " " + letter if speed and letter else speed


def speed_of(record):
    """Cells per generation of a record with a speed."""
    if record.get("speed") is None:
        return None
    return max(abs(record["dx"]), abs(record["dy"])) / record["period"]


FILTERS = (
    ({"period": ">= 3"}, ".period != null and .period >= 3", lambda r: number_in(r, "period", lambda p: p >= 3)),
    ({"mod": "< period"}, ".mod != null and .period != null and .mod < .period",
     lambda r: number_in(r, "mod", lambda m: r.get("period") is not None and m < r["period"])),
    ({"popmin": "5-20", "period": "<=10"}, ".population_min != null and .population_min >= 5 and "
     ".population_min <= 20 and .period != null and .period <= 10",
     lambda r: number_in(r, "population_min", lambda p: 5 <= p <= 20) and number_in(r, "period", lambda p: p <= 10)),
    ({"period": "p3"}, ".period == 3", lambda r: r.get("period") == 3),
    ({"period": "3, 15"}, ".period == 3 or .period == 15", lambda r: r.get("period") in (3, 15)),
    ({"speed": "c/4"}, ".speed == \"c/4\"", lambda r: speed_of(r) == 0.25),
    ({"speed": "c/4d"}, ".speed == \"c/4\" and .direction == \"diagonal\"",
     lambda r: speed_of(r) == 0.25 and r["direction"] == "diagonal"),
    ({"speed": ">=c/5"}, ".speed != null", lambda r: (speed_of(r) or 0) >= 0.2),
    ({"apgcode": "xp2_7"}, ".apgcode == \"xp2_7\"", lambda r: r.get("apgcode") == "xp2_7"),
    ({"apgcode": "xp2_* xs4_33"}, ".apgcode != null and (.apgcode | startswith(\"xp2_\") or . == \"xs4_33\")",
     lambda r: (r.get("apgcode") or "").startswith("xp2_") or r.get("apgcode") == "xs4_33"),
)


def check_filters(browser, records, lines):
    row_state = RowState(records)
    failures = []
    for filters, expression, holds in FILTERS:
        browser.evaluate("document.querySelector('#tools button').click()")  # clear
        for key, text in filters.items():
            type_filter(browser, key, text)
        shown = [index for index, visible in row_state(browser) if visible]
        count = jq_count(lines, expression) if shutil.which("jq") else None
        wanted = [i + 1 for i, r in enumerate(records) if holds(r)]
        if count is not None and count != len(wanted):
            failures.append("jq counts %d for %s, the test %d" % (count, expression, len(wanted)))
        if sorted(shown) != wanted or not wanted:
            failures.append("filter %s shows %s, expected %s" % (filters, sorted(shown), wanted))
        line = browser.evaluate("document.getElementById('showing').textContent")
        if line != "Showing %d of %d records." % (len(wanted), len(records)):
            failures.append("filter %s: %r" % (filters, line))
        kinds = browser.evaluate("document.getElementById('kinds').textContent")
        if not kinds.startswith("%d record" % len(wanted)):
            failures.append("summary under filter %s: %r" % (filters, kinds))
    # The view of the last filter, from its address in a fresh load.
    address = browser.evaluate("location.href")
    browser.open("about:blank")
    browser.open_ready(address)
    again = sorted(index for index, visible in row_state(browser) if visible)
    if again != wanted:
        failures.append("%s shows %s, expected %s" % (address, again, wanted))
    return failures


def check_chart(browser, records):
    row_state = RowState(records)
    failures = []
    browser.evaluate("document.querySelector('#tools button').click()")
    low, high, x, y = browser.evaluate("""(() => {
      const b = document.querySelector('#chart .bars button');
      b.scrollIntoView({block: 'center'});
      const r = b.getBoundingClientRect();
      return [Number(b.dataset.lo), Number(b.dataset.hi), r.left + r.width / 2, r.bottom - 5];
    })()""")
    browser.click(x, y)
    cycles = ("still_life", "oscillator", "spaceship")
    wanted = [i + 1 for i, r in enumerate(records) if r.get("period") is not None and low <= r["period"] <= high
              and (r.get("kind") in cycles or (r.get("kind") is None and r["status"] == "ok"))]
    shown = sorted(index for index, visible in row_state(browser) if visible)
    if shown != wanted:
        failures.append("bar %d-%d shows %s, expected %s" % (low, high, shown, wanted))
    count = browser.evaluate("document.querySelector('#chart .bars .c').textContent")
    if count != str(len(wanted)):
        failures.append("bar %d-%d says %s" % (low, high, count))
    return failures


def check_anchor_and_text(browser, records, url):
    failures = []
    common = common_folder(records)
    # The last record by its anchor, from a fresh load.
    last = records[-1]
    anchor = last["file"][len(common):] + ":" + str(last["object"])
    browser.open("about:blank")
    browser.open_ready(url + "#" + urllib.parse.quote(anchor))
    state = browser.evaluate("""(() => {
      const detail = document.querySelector('#census tr.detail');
      const row = detail && detail.previousElementSibling;
      const box = document.getElementById('box').getBoundingClientRect();
      const r = row ? row.getBoundingClientRect() : null;
      return [row ? row.id : null, r ? r.top >= box.top - 1 && r.top < box.bottom : false];
    })()""")
    if state != [anchor, True]:
        failures.append("#%s opens %s" % (anchor, state))
    # Names from outside, shown as text and nothing of them run, with every
    # record's detail view opened once.
    files = browser.evaluate("Array.from(document.querySelectorAll('#census tbody tr .f')).map(f => f.textContent)")
    names = browser.evaluate("Array.from(document.querySelectorAll('#census tbody tr td:first-child b')).map(b => b.textContent)")
    for r in records:
        if r["file"][len(common):] not in files:
            failures.append("file name not shown as text: %r" % r["file"])
        if r.get("name") and r["name"] not in names:
            failures.append("#N name not shown as text: %r" % r["name"])
    browser.evaluate("Array.from(document.querySelectorAll('#census tbody tr')).forEach(r => r.click())")
    ran = browser.evaluate("[typeof window.pwned, document.scripts.length, document.querySelectorAll('[onerror],[onload]').length]")
    if ran != ["undefined", 3, 0]:
        failures.append("script from the records: %s" % ran)
    return failures


def check_row_keys(browser):
    """The table is one tab stop, a row; the arrows, Home and End move the
    focus and the tab stop between rows in table order."""
    failures = []
    # The rows' stops; a row's links follow it when it is the tab stop.
    stops = """Array.from(document.querySelectorAll(
      '#census tbody tr[tabindex="0"], #census tbody button:not([tabindex]), #census tbody a:not([tabindex]),' +
      '#census tbody a[tabindex="0"]')).filter(e => e.tagName !== 'A' || e.closest('tr').tabIndex !== 0)
      .map(e => e.id || e.tagName)"""
    first = browser.evaluate(stops)
    order = browser.evaluate("Array.from(document.querySelectorAll('#census tbody tr')).map(r => r.id)")
    if first != order[:1]:
        failures.append("tab stops in the table: %s" % first)
        return failures
    browser.evaluate("document.querySelector('#census tbody tr[tabindex=\"0\"]').focus()")
    for key, virtual, wanted in (("ArrowDown", 40, order[1]), ("ArrowDown", 40, order[2]), ("ArrowUp", 38, order[1]),
                                 ("End", 35, order[-1]), ("Home", 36, order[0]), ("ArrowUp", 38, order[0])):
        browser.key(key, key, virtual)
        focused, left = browser.evaluate("[document.activeElement.id, %s]" % stops)
        if focused != wanted or left != [wanted]:
            failures.append("%s: focus on %s, tab stops %s, expected %s" % (key, focused, left, wanted))
    return failures


def check_keyboard(browser, url):
    """The skip link is the first tab stop and leads to the table's; PageDown
    and PageUp move by rows; Escape closes a detail from a filter; after a
    sort the tab stop is the new first row; the period buttons say what
    they do."""
    failures = []
    browser.open("about:blank")
    browser.open_ready(url)
    browser.page("Emulation.setFocusEmulationEnabled", enabled=True)
    focused = "[document.activeElement.id, document.activeElement.textContent.slice(0, 40)]"
    browser.key("Tab", "Tab", 9)
    skip = browser.evaluate(focused)
    browser.key("Enter", "Enter", 13)
    order = browser.evaluate("Array.from(document.querySelectorAll('#census tbody tr')).map(r => r.id)")
    if skip != ["skip", "Skip to the table"] or browser.evaluate("document.activeElement.id") != order[0]:
        failures.append("the first tab stop %s leads to %s" % (skip, browser.evaluate(focused)))
    # A page of rows down, and back.
    browser.key("PageDown", "PageDown", 34)
    down = browser.evaluate("document.activeElement.id")
    browser.key("PageUp", "PageUp", 33)
    up = browser.evaluate("document.activeElement.id")
    if order.index(down) < 2 or (up != order[0] and order.index(up) > order.index(down) - 2):
        failures.append("PageDown to %s, PageUp back to %s" % (down, up))
    browser.key("Enter", "Enter", 13)
    browser.evaluate("document.querySelector('#census tr.filters input').focus()")
    browser.key("Escape", "Escape", 27)
    closed = browser.evaluate("[!!document.querySelector('#census tr.detail'), document.activeElement.id]")
    if closed != [False, up]:
        failures.append("Escape in a filter: detail open, focus on: %s" % closed)
    browser.evaluate("document.querySelector('#census th[data-k=period]').click()")
    browser.evaluate("document.querySelector('#census th[data-k=period]').click()")
    stop = browser.evaluate("[document.querySelector('#census tbody tr[tabindex=\"0\"]').id, "
                            "document.querySelector('#census tbody tr:not([hidden])').id]")
    if stop[0] != stop[1]:
        failures.append("after a sort the tab stop is %s, the first row %s" % tuple(stop))
    labels = browser.evaluate("Array.from(document.querySelectorAll('#periods button')).map(b => [b.textContent, b.getAttribute('aria-label')])")
    if not labels or any(label != "records of period " + text for text, label in labels):
        failures.append("period buttons: %s" % labels)
    return failures


def check_interaction(chromium, folder, maker, census):
    url, records = make_page(maker, folder)
    with open(os.path.join(folder, "census.jsonl"), encoding="utf-8", errors="replace") as f:
        lines = f.read()
    browser = opened(chromium, folder, url)
    try:
        failures = check_row_keys(browser)
        failures += check_sorting(browser, records)
        failures += check_filters(browser, records, lines)
        failures += check_chart(browser, records)
        failures += check_anchor_and_text(browser, records, url)
        failures += check_keyboard(browser, url)
    finally:
        browser.close()
    return failures


def luminance(css):
    """Relative luminance of an rgb() colour."""
    parts = [float(p) / 255 for p in css[css.index("(") + 1:css.index(")")].split(",")[:3]]
    linear = [p / 12.92 if p <= 0.03928 else ((p + 0.055) / 1.055) ** 2.4 for p in parts]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


OVERFLOW = """[document.documentElement.scrollWidth, document.documentElement.clientWidth]"""

VISIBLE_HEADERS = """Array.from(document.querySelectorAll('#census thead tr:first-child th'))
  .filter(h => getComputedStyle(h).display !== 'none')
  .map(h => [h.textContent, Math.round(h.getBoundingClientRect().right)])"""


def check_layout(chromium, folder, maker, census):
    failures = []
    url, records = make_page(maker, folder)
    pages = [("the test page", url)]
    if census and os.path.exists(DRH):
        drh = os.path.join(folder, "drh.html")
        with open(drh, "wb") as out:
            subprocess.run([census, "-q", "--split", "-f", "html", DRH], stdout=out, check=True, timeout=TIMEOUT)
        pages.append(("DRH", "file://" + drh))
    for label, address in pages:
        browser = opened(chromium, folder, address, "profile-" + label.replace(" ", "-"))
        try:
            width, client = browser.evaluate(OVERFLOW)
            if width > client:
                failures.append("%s at 1400 x 900: the page is %d px wide in %d" % (label, width, client))
            # Scrolled to its right end, the table keeps each row's file and object in view.
            stuck = browser.evaluate("""(() => {
              const box = document.getElementById('box');
              box.scrollLeft = box.scrollWidth;
              const row = document.querySelector('#census tbody tr');
              const left = box.getBoundingClientRect().left + box.clientLeft;
              return [Math.round(row.cells[0].getBoundingClientRect().left - left),
                      Math.round(row.cells[1].getBoundingClientRect().right) <= Math.round(box.getBoundingClientRect().right)];
            })()""")
            if stuck != [0, True]:
                failures.append("%s: identity columns scrolled away: %s" % (label, stuck))
            # A group of rows not laid out yet adds no width of its own: the
            # table stays as wide as its columns while the rows are laid out.
            widths = browser.evaluate("""(() => {
              const table = document.getElementById('census');
              const groups = table.querySelectorAll('tbody');
              const group = groups[groups.length - 1];
              const laid = table.offsetWidth;
              if (groups.length < 2) return [laid, laid];
              group.classList.remove('laid');
              const laying = table.offsetWidth;
              group.classList.add('laid');
              return [laid, laying];
            })()""")
            if widths[0] != widths[1]:
                failures.append("%s: the table is %d px wide, and %d px while a group is not laid out" % (label, widths[0], widths[1]))
        finally:
            browser.close()

    browser = opened(chromium, folder, url, "profile-media")
    try:
        # A phone: a card per row, nothing beyond the screen's width.
        browser.page("Emulation.setDeviceMetricsOverride", width=390, height=844, deviceScaleFactor=1, mobile=True)
        browser.evaluate("new Promise(done => requestAnimationFrame(() => setTimeout(done, 50)))")
        width, client = browser.evaluate(OVERFLOW)
        card = browser.evaluate("""(() => {
          const row = document.querySelector('#census tbody tr.ok');
          const period = row.cells[3];
          return [getComputedStyle(row).display, getComputedStyle(period, '::before').content,
                  Math.round(row.getBoundingClientRect().right), period.getBoundingClientRect().width > 0];
        })()""")
        if width > client or card[0] != "block" or card[1] != '"Period"' or card[2] > 390 or not card[3]:
            failures.append("phone: page %d px in %d, card %s" % (width, client, card))
        browser.page("Emulation.clearDeviceMetricsOverride")

        browser.page("Emulation.setEmulatedMedia", features=[{"name": "prefers-color-scheme", "value": "dark"}])
        background, text = browser.evaluate("[getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color]")
        if luminance(background) > 0.05 or luminance(text) < 0.5:
            failures.append("dark mode: background %s, text %s" % (background, text))

        # Printed on A4 (about 720 CSS px inside its margins): every column
        # shown on screen is on the paper.
        shown = [h for h, _ in browser.evaluate(VISIBLE_HEADERS)]
        browser.page("Emulation.setEmulatedMedia", media="print", features=[])
        # The chart's bars are on the paper.
        bars = browser.evaluate("Array.from(document.querySelectorAll('#chart .bars .b')).map(b => b.getBoundingClientRect().height)")
        if not bars or not all(h >= 1 for h in bars):
            failures.append("print: the chart's bars are %s px high" % bars)
        browser.page("Emulation.setDeviceMetricsOverride", width=720, height=1000, deviceScaleFactor=1, mobile=False)
        printed = browser.evaluate(VISIBLE_HEADERS)
        width, client = browser.evaluate(OVERFLOW)
        if [h for h, _ in printed] != shown or any(right > 720 for _, right in printed) or width > client:
            failures.append("print: %s on a page %d px wide, on screen %s" % (printed, width, shown))
    finally:
        browser.close()
    return failures + check_print_pictures(chromium, folder, maker)


# The pictures of the rows shown that have not been drawn.
UNDRAWN = """Array.from(document.querySelectorAll('#census tbody tr:not([hidden]) button.pic'))
  .filter(b => !b.querySelector('canvas[data-drawn]')).length"""


# The detail's player driven by its buttons and keys: the state of its
# canvas after each.
PLAYER_CONTROLS = """(async () => {
  %s
  const row = document.querySelectorAll('#census tbody tr:not(.detail)')[%d];
  if (!row.nextElementSibling || !row.nextElementSibling.matches('tr.detail')) row.click();
  const detail = row.nextElementSibling;
  const canvas = () => detail.querySelector('figure.player canvas[data-drawn]');
  await until(() => canvas() && detail.querySelector('figure.player figcaption span').textContent, 'the player');
  const c = canvas();
  const button = text => Array.from(detail.querySelectorAll('figure.player button')).find(b => b.textContent === text);
  const key = k => c.dispatchEvent(new KeyboardEvent('keydown', {key: k, bubbles: true, cancelable: true}));
  const state = () => [c.dataset.generation, Number(c.dataset.scale), Number(c.dataset.x), c.dataset.zoom];
  if (button('Pause')) button('Pause').click();
  const seen = {};
  const start = c.toDataURL();
  button('Step').click(); const one = c.toDataURL();
  button('Step').click(); button('Step back').click();
  seen.back = [c.dataset.generation, c.toDataURL() === one];
  key(','); seen.comma = [c.dataset.generation, c.toDataURL() === start];
  const slider = detail.querySelector('figure.player input[aria-label=generation]');
  slider.value = slider.max; slider.dispatchEvent(new Event('input'));
  seen.slider = [slider.max, c.dataset.generation];
  key('.'); seen.wrap = [c.dataset.generation, c.toDataURL() === start];
  const fit = state();
  key('+'); seen.plus = state();
  key('ArrowLeft'); seen.left = state();
  key('0'); seen.fit = state();
  key('1'); seen.actual = state();
  c.dispatchEvent(new WheelEvent('wheel', {deltaY: -100, clientX: c.getBoundingClientRect().left + 10,
    clientY: c.getBoundingClientRect().top + 10, bubbles: true, cancelable: true}));
  seen.wheel = state();
  for (let n = 0; n < 8 && c.dataset.zoom !== 'grid'; ++n) button('+').click();
  seen.grid = c.dataset.zoom;
  seen.still = Array.from(detail.querySelectorAll('figure.still canvas[data-drawn]')).length;
  return [fit, seen];
})()"""


def check_player(browser, records):
    """Steps back and forward, the slider, zoom by keys, buttons and wheel,
    pan and the grid; a still picture beside a still life and a spaceship."""
    failures = []
    chosen = [next((i for i, r in enumerate(records) if r.get("kind") == "oscillator" and 3 <= r["period"] <= 40), None)]
    chosen += [next((i for i, r in enumerate(records) if r.get("kind") in ("still_life", "spaceship")), None)]
    for index in chosen:
        if index is None:
            failures.append("no oscillator of period 3 to 40 or still life in the test page")
            continue
        period = records[index]["period"]
        fit, seen = browser.evaluate(PLAYER_CONTROLS % (UNTIL, index))
        still = records[index].get("kind") in ("still_life", "spaceship")
        scale = fit[1]
        wanted = {"plus": ["0", scale * 2, None, None], "left": ["0", scale * 2, None, None],
                  "fit": fit, "actual": ["0", 1, None, ""]}
        if period > 1:
            for name, value in (("back", ["1", True]), ("comma", ["0", True]), ("slider", [str(period - 1)] * 2),
                                ("wrap", ["0", True])):
                if seen[name] != value:
                    failures.append("record %d, %s: %s, expected %s" % (index + 1, name, seen[name], value))
        for name, value in wanted.items():
            got = seen[name]
            if got[:2] != value[:2] or (value[3] is not None and got[3] != value[3]):
                failures.append("record %d, zoom %s: %s, expected %s" % (index + 1, name, got, value))
        if seen["left"][2] != seen["plus"][2] + 32:
            failures.append("record %d: ArrowLeft moves the field from x %s to %s" % (index + 1, seen["plus"][2], seen["left"][2]))
        if not seen["wheel"][1] > 1 or seen["grid"] != "grid":
            failures.append("record %d: the wheel zooms to %s, the buttons to %r" % (index + 1, seen["wheel"], seen["grid"]))
        if seen["still"] != (1 if still else 0):
            failures.append("record %d (%s): %d still pictures" % (index + 1, records[index].get("kind"), seen["still"]))
    return failures


def check_print_pictures(chromium, folder, maker):
    """The Print button draws every picture of the rows shown, far out of
    view as well, before it prints."""
    url, records = make_page(maker, folder, "print", 450)
    browser = opened(chromium, folder, url, "profile-print")
    try:
        before = browser.evaluate(UNDRAWN)
        browser.evaluate("window.print = () => { window.printed = true; }")
        browser.evaluate("Array.from(document.querySelectorAll('#tools button')).find(b => b.textContent === 'Print').click()")
        browser.wait("window.printed", "the print")
        after = browser.evaluate(UNDRAWN)
    finally:
        browser.close()
    return [] if before > 0 and after == 0 else ["print: %d pictures not drawn, %d before" % (after, before)]


def check_pictures(chromium, folder, maker, census):
    url, records = make_page(maker, folder)
    failures = []
    browser = opened(chromium, folder, url)
    try:
        # Every picture draws once its row has come into view.
        count = browser.evaluate("document.querySelectorAll('#census button.pic').length")
        for n in range(count):
            browser.evaluate("document.querySelectorAll('#census button.pic')[%d].scrollIntoView({block: 'center'})" % n)
            try:
                browser.wait("document.querySelectorAll('#census button.pic')[%d].querySelector('canvas[data-drawn]') !== null" % n,
                             "picture %d" % n)
            except AssertionError as e:
                failures.append(str(e))
        kinds = browser.evaluate("Array.from(document.querySelectorAll('#census button.pic')).map(b => b.dataset.pic)")
        # A map for each record with a period on the grid; a player for those
        # and for each ship, gun, puffer and rake.
        ok = sum(1 for r in records if r["status"] == "ok")
        moving = sum(1 for r in records if r["status"] != "ok" and r.get("kind") in ("spaceship", "gun", "puffer", "rake"))
        if kinds.count("map") != ok or kinds.count("cycle") != ok + moving:
            failures.append("%d maps and %d cycles for %d ok records and %d others that move or grow" %
                            (kinds.count("map"), kinds.count("cycle"), ok, moving))
        # The players step exactly: a period of steps brings back generation 0.
        # Live cells stand out from the black (full period white: 21:1).
        for r in records:
            if not (r["status"] == "ok" or r.get("kind") == "spaceship") or r["period"] > 40:
                continue
            index = records.index(r)
            result = browser.evaluate("""(async () => {
              const row = document.querySelectorAll('#census tbody tr:not(.detail)')[%d];
              if (!document.querySelector('#census tr.detail') ||
                  document.querySelector('#census tr.detail').previousElementSibling !== row) row.click();
              const detail = row.nextElementSibling;
              %s
              // The player is wired once its caption counts generations.
              const caption = () => detail.querySelector('figure:last-of-type figcaption span');
              await until(() => caption() && caption().textContent, 'the caption of the player');
              const canvas = detail.querySelector('figure:last-of-type canvas[data-drawn]');
              if (!canvas) return 'no player';
              const button = text => Array.from(detail.querySelectorAll('button')).find(b => b.textContent === text);
              if (button('Pause')) button('Pause').click();
              const step = button('Step');
              const start = canvas.toDataURL(), g = canvas.dataset.generation;
              step.click();
              const moved = canvas.toDataURL() !== start;
              for (let n = 1; n < %d; ++n) step.click();
              return [moved || %d === 1, canvas.toDataURL() === start, g === canvas.dataset.generation];
            })()""" % (index, UNTIL, r["period"], r["period"]))
            if result != [True, True, True]:
                failures.append("player of record %d (period %d): %s" % (index + 1, r["period"], result))
        failures += check_player(browser, records)
        # Thumbnails play, unless reduced motion is asked for.
        generations = "Array.from(document.querySelectorAll('#census button.pic canvas[data-generation]')).map(c => c.dataset.generation).join()"
        browser.evaluate("document.querySelector('#census button[data-pic=cycle]').scrollIntoView({block: 'center'})")
        browser.wait(generations, "a player")
        # The first player of a period above 1 moves on within a few seconds.
        moved = browser.evaluate("""(async () => {
          %s
          const canvas = Array.from(document.querySelectorAll('#census button.pic canvas[data-generation]'))
            .find(c => !/period 1(,|$)/.test(c.getAttribute('aria-label')));
          const first = canvas.dataset.generation;
          try { await until(() => canvas.dataset.generation !== first, 'a step'); } catch (e) { return false; }
          return true;
        })()""" % UNTIL)
        if not moved:
            failures.append("the thumbnails do not play")
        # The emulated preference reaches a page's renderer on its own way;
        # the page loaded before it arrived is loaded again, so that the
        # script reads the preference asked for.
        browser.page("Emulation.setEmulatedMedia", features=[{"name": "prefers-reduced-motion", "value": "reduce"}])
        reduce = "matchMedia('(prefers-reduced-motion: reduce)').matches"
        browser.open("about:blank")
        browser.wait(reduce, "reduced motion in the browser")
        browser.open_ready(url)
        if not browser.evaluate(reduce):
            browser.wait(reduce, "reduced motion in the page")
            browser.evaluate("window.replaced = true")
            browser.page("Page.reload")
            browser.wait("!window.replaced && document.readyState === 'complete' && "
                         "document.documentElement.dataset.ready === '1'", "the page's script")
        if browser.evaluate("Array.from(document.querySelectorAll('#tools button'))"
                            ".some(b => b.getAttribute('aria-pressed') === 'true')") is not True:
            failures.append("with reduced motion the animations are not paused")
        browser.evaluate("document.querySelector('#census button[data-pic=cycle]').scrollIntoView({block: 'center'})")
        browser.wait(generations, "a player")
        # Long enough for every player to have stepped, had it played: a
        # time and a count of frames, for a browser that draws few frames.
        browser.evaluate("""new Promise(done => {
          const start = performance.now();
          let frames = 0;
          requestAnimationFrame(function frame(now) {
            if (++frames >= 30 && now - start >= 1200) done(); else requestAnimationFrame(frame);
          });
        })""")
        later = browser.evaluate(generations)
        if set(later.split(",")) != {"0"}:
            failures.append("with reduced motion the thumbnails play: %s" % later)
    finally:
        browser.close()
    return failures


def check_accessibility(chromium, folder, maker, census):
    # Five groups of rows, on two shelves (of three groups and of two).
    url, records = make_page(maker, folder, count=450)
    failures = []
    browser = opened(chromium, folder, url)
    try:
        # A short window: most rows are far out of view, and must be there all the same.
        browser.page("Emulation.setDeviceMetricsOverride", width=1400, height=300, deviceScaleFactor=1, mobile=False)
        browser.evaluate("new Promise(done => requestAnimationFrame(() => setTimeout(done, 50)))")
        # Once the script has laid out every group of rows.
        browser.wait("document.documentElement.dataset.laid === '1'", "every row laid out")
        browser.page("Accessibility.enable")
        nodes = browser.page("Accessibility.getFullAXTree")["nodes"]
        rows = [n for n in nodes if n.get("role", {}).get("value") == "row" and not n.get("ignored")]
        # The header row and the filter row, then every record's.
        if len(rows) != len(records) + 2:
            failures.append("%d rows in the accessibility tree for %d records" % (len(rows), len(records)))
        # With their cells, on screen or not (a row whose rendering is
        # skipped while off screen has none there).
        empty = sum(1 for n in rows if not n.get("childIds"))
        if empty:
            failures.append("%d rows without cells in the accessibility tree" % empty)
        # The arrow keys cross from a group, and a shelf, to the next.
        order = browser.evaluate("Array.from(document.querySelectorAll('#census tbody tr')).map(r => r.id)")
        browser.evaluate("document.getElementById(%s).focus()" % json.dumps(order[299]))
        browser.key("ArrowDown", "ArrowDown", 40)
        if browser.evaluate("document.activeElement.id") != order[300]:
            failures.append("ArrowDown from the last row of a shelf: focus on %s" % browser.evaluate("document.activeElement.id"))
        # A sort deals the rows in view at once, the others as their groups
        # are laid out: the group in view is in order at once, every row once
        # the script has laid them out.
        row_state = RowState(records)
        in_order = expected_order(records, [("period", 1)])
        browser.evaluate("""new Promise(done => { document.getElementById('box').scrollTop = 0;
          requestAnimationFrame(() => requestAnimationFrame(done)); })""")
        browser.evaluate("document.querySelector('#census th[data-k=period]').click()")
        first = [number for number, _ in row_state(browser)]
        if first[:100] != in_order[:100]:
            failures.append("the rows in view right after a sort: %s, expected %s" % (first[:100], in_order[:100]))
        browser.wait("document.documentElement.dataset.laid === '1'", "every row laid out after the sort")
        every = [number for number, _ in row_state(browser)]
        if every != in_order:
            failures.append("every row after a sort: %s, expected %s" % (every, in_order))
        labels = browser.evaluate("Array.from(document.querySelectorAll('#census button.pic')).map(b => b.getAttribute('aria-label'))")
        wanted = [re.compile(r"^(period map|cycle) of .+, period \d+(, a .+ spaceship)?$")]
        bad = [label for label in labels if not wanted[0].match(label or "")]
        if bad or not labels:
            failures.append("picture texts: %s" % bad)
    finally:
        browser.close()
    return failures


def check_copy_rle(chromium, folder, maker, census):
    url, records = make_page(maker, folder)
    failures = []
    browser = opened(chromium, folder, url)
    try:
        browser.command("Browser.grantPermissions", permissions=["clipboardReadWrite", "clipboardSanitizedWrite"])
        chosen = [i for i, r in enumerate(records) if r["status"] == "ok" and r["object"] > 0][:2]
        chosen += [i for i, r in enumerate(records) if r["status"] == "no_period"][:1]
        if len(chosen) < 3:
            failures.append("the census has no three records to copy: %s" % chosen)
        browser.page("Emulation.setFocusEmulationEnabled", enabled=True)
        for index in chosen:
            x, y = browser.evaluate("""(async () => {
              const row = document.querySelectorAll('#census tbody tr:not(.detail)')[%d];
              row.scrollIntoView();
              row.click();
              // Once the pictures are drawn, the layout stands.
              %s
              const drawn = () => Array.from(row.nextElementSibling.querySelectorAll('canvas')).every(c => c.dataset.drawn);
              await until(drawn, 'the pictures');
              const copy = Array.from(row.nextElementSibling.querySelectorAll('button')).find(b => b.textContent === 'Copy RLE');
              copy.scrollIntoView({block: 'center'});
              const r = copy.getBoundingClientRect();
              return [r.left + r.width / 2, r.top + r.height / 2];
            })()""" % (index, UNTIL))
            browser.click(x, y)
            browser.wait("document.querySelector('#census tr.detail [role=status]').textContent", "the copy")
            text = browser.evaluate("navigator.clipboard.readText()")
            pattern = os.path.join(folder, "copied-%d.rle" % index)
            with open(pattern, "w", encoding="utf-8") as f:
                f.write(text)
            done = subprocess.run([census, "-q", pattern], capture_output=True, text=True, timeout=TIMEOUT)
            analysed = json.loads(done.stdout)
            record = records[index]
            for key in record:
                if key in ("file", "object", "x", "y") or analysed.get(key) == record[key]:
                    continue
                failures.append("record %d's RLE gives %s %r, the row %r" % (index + 1, key, analysed.get(key), record[key]))
    finally:
        browser.close()
    return failures

# Objects of an isotropic rule, whose B/S reading (B2/S12) behaves otherwise:
# a p10 oscillator on its map's field and a c/3 spaceship on the plane.
RULE_OBJECTS = {
    "p10.rle": "x = 8, y = 9, rule = B2-a/S12\n2bo$2bo3$3bobo$3obo$5bo$b2o$3b5o!\n",
    "ship.rle": "x = 9, y = 10, rule = B2-a/S12\n"
                "b2o3bo$3bo2bo$b2o2b2o$5bo$3b3o$2bo2bo$5bo2bo$o2b3o2bo$b2o4bo$3b4o!\n",
}

# The live cells of the detail's player, generation by generation over one
# period and one more: cells are the field's blocks of pixels on the canvas
# (where its data says) whose middle is not black.
PLAYER_FRAMES = """(async () => {
  %s
  const row = document.querySelectorAll('#census tbody tr:not(.detail)')[%d];
  row.click();
  const detail = row.nextElementSibling;
  const caption = () => detail.querySelector('figure:last-of-type figcaption span');
  await until(() => caption() && caption().textContent, 'the caption of the player');
  const canvas = detail.querySelector('figure:last-of-type canvas[data-drawn]');
  const button = text => Array.from(detail.querySelectorAll('button')).find(b => b.textContent === text);
  if (button('Pause')) button('Pause').click();
  const frames = [];
  for (let g = 0; g <= %d; ++g) {
    const scale = Number(canvas.dataset.scale), left = Number(canvas.dataset.x), top = Number(canvas.dataset.y);
    const [w, h] = canvas.dataset.cells.split(' ').map(Number);
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const lines = [];
    for (let y = 0; y < h; ++y) {
      let line = '';
      for (let x = 0; x < w; ++x) {
        const k = 4 * ((top + y * scale + (scale >> 1)) * canvas.width + left + x * scale + (scale >> 1));
        line += pixels[k] || pixels[k + 1] || pixels[k + 2] ? 'o' : 'b';
      }
      lines.push(line);
    }
    frames.push('x = ' + w + ', y = ' + h + ', rule = B2-a/S12\\n' + lines.join('$') + '!\\n');
    button('Step').click();
  }
  return frames;
})()"""


def census_page_of(folder, census, name, objects):
    """The census page of the files objects names (file name: its text),
    written in folder/name; returns the page and the folder of the files."""
    inputs = os.path.join(folder, name)
    os.mkdir(inputs)
    for file, text in objects.items():
        with open(os.path.join(inputs, file), "w") as f:
            f.write(text)
    page = os.path.join(folder, name + ".html")
    with open(page, "wb") as out:
        subprocess.run([census, "-q", "-f", "html", inputs], stdout=out, check=True, timeout=TIMEOUT)
    return page, inputs


def check_rules(chromium, folder, maker, census):
    page, inputs = census_page_of(folder, census, "rules", RULE_OBJECTS)
    done = subprocess.run([census, "-q", inputs], capture_output=True, text=True, check=True, timeout=TIMEOUT)
    records = [json.loads(line) for line in done.stdout.splitlines()]
    failures = []
    browser = opened(chromium, folder, "file://" + page)
    try:
        for index, record in enumerate(records):
            frames = browser.evaluate(PLAYER_FRAMES % (UNTIL, index, record["period"]))
            if frames[-1] != frames[0]:
                failures.append("%s: generation %d is not generation 0" % (record["file"], record["period"]))
            # Each generation is a phase of the same object, of the same period.
            for g, frame in enumerate(frames):
                path = os.path.join(folder, "frame.rle")
                with open(path, "w") as f:
                    f.write(frame)
                seen = json.loads(subprocess.run([census, "-q", path], capture_output=True, text=True,
                                                 timeout=TIMEOUT).stdout)
                got = [seen.get(k) for k in ("kind", "period", "apgcode")]
                if got != [record[k] for k in ("kind", "period", "apgcode")]:
                    failures.append("%s, generation %d: %s" % (record["file"], g, got))
                    break
    finally:
        browser.close()
    return failures


# The Gosper glider gun in the phase with no glider near it, and a blinker
# that emits nothing.
GROWTH_OBJECTS = {
    "gosper.rle": "x = 36, y = 9, rule = B3/S23\n24bo$22bobo$12b2o6b2o12b2o$11bo3bo4b2o12b2o$2o8bo5bo3b2o$"
                  "2o8bo3bob2o4bobo$10bo5bo7bo$11bo3bo$12b2o!\n",
    "blinker.rle": "x = 3, y = 1, rule = B3/S23\n3o!\n",
}


def check_growth(chromium, folder, maker, census):
    """The gun's player plays two of its periods, generations 0 to 60, in a
    view that holds all of them: the gun's 36 cells, then a glider of 5 more
    each period (bgolly: 36, 41 and 46 at 0, 30 and 60). Its ships read "1 x
    xq4_153 (c/4 diagonal)", and a filter on them keeps the gun alone."""
    page = census_page_of(folder, census, "growth", GROWTH_OBJECTS)[0]
    failures = []
    browser = opened(chromium, folder, "file://" + page + "#?cols=file,kind,emits&emits=xq4_153")
    try:
        shown = browser.evaluate("""(() => {
          const heads = Array.from(document.querySelectorAll('#census thead tr:first-child th'));
          const at = key => heads.findIndex(h => h.dataset.k === key);
          return Array.from(document.querySelectorAll('#census tbody tr:not(.detail)')).filter(row => !row.hidden)
            .map(row => ['file', 'kind', 'emits'].map(key => row.cells[at(key)].textContent.trim()));
        })()""")
        if shown != [["gosper.rle", "gun", "1 \u00d7 xq4_153 (c/4 diagonal)"]]:
            failures.append("rows whose ships hold xq4_153: %s" % shown)
        index = browser.evaluate("""Array.from(document.querySelectorAll('#census tbody tr:not(.detail)'))
          .findIndex(row => row.cells[0].textContent === 'gosper.rle')""")
        frames = browser.evaluate(PLAYER_FRAMES % (UNTIL, index, 60))
        populations = [frames[g].count("o") for g in (0, 30, 60)]
        if populations != [36, 41, 46]:
            failures.append("the gun's player at generations 0, 30 and 60: %s cells" % populations)
        caption = browser.evaluate("document.querySelector('tr.detail figure.player figcaption span').textContent")
        if caption != "generation 0, two periods: 0 to 60":
            failures.append("the gun's player says %r after its last generation" % caption)
    finally:
        browser.close()
    return failures


# Clicks a download button of the tools and returns the file it saved.
DOWNLOAD = """(() => {
  const button = Array.from(document.querySelectorAll('#tools .downloads button')).find(b => b.textContent === %s);
  button.click();
  return document.querySelector('#tools .downloads [role=status]').textContent;
})()"""


def downloaded(browser, folder, label, name):
    path = os.path.join(folder, name)
    if os.path.exists(path):
        os.remove(path)
    said = browser.evaluate(DOWNLOAD % json.dumps(label))
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(path) and time.monotonic() < deadline:
        if said:
            return said
        time.sleep(0.05)
    with open(path, "rb") as f:
        return f.read()


def check_downloads(chromium, folder, maker, census):
    """The rows a view shows (new objects of B3/S23, by period downward),
    downloaded as CSV, JSON Lines and RLE, are what the census writes for
    those records given in that order; rows chosen by Space the same; a
    view of several rules has no RLE."""
    inputs = os.path.join(folder, "in")
    os.mkdir(inputs)
    for name in os.listdir(maker[0]):
        if name.endswith((".rle", ".lif")):
            shutil.copy(os.path.join(maker[0], name), inputs)
    # A name that a spreadsheet would run, which the CSV quotes after an
    # apostrophe; the R-pentomino, whose gliders the CSV lists as JSON.
    with open(os.path.join(inputs, "formula.rle"), "w") as f:
        f.write('#N =SUM(1,2)\nx = 4, y = 4, rule = B3/S23\n2o$o$3bo$2b2o!\n')
    with open(os.path.join(inputs, "r-pentomino.rle"), "w") as f:
        f.write('x = 3, y = 3, rule = B3/S23\nb2o$2ob$bo!\n')
    catalogue = os.path.join(folder, "known.txt")
    with open(catalogue, "w") as f:
        f.write("#R B3/S23\nxp2_7 blinker\nxs4_33 block\n")
    known = ["--known", catalogue]
    page = os.path.join(folder, "census.html")
    with open(page, "wb") as out:
        subprocess.run([census, "-q", "-f", "html"] + known + [inputs], stdout=out, check=True, timeout=TIMEOUT)
    done = subprocess.run([census, "-q"] + known + [inputs], capture_output=True, text=True, check=True, timeout=TIMEOUT)
    records = [json.loads(line) for line in done.stdout.splitlines()]
    shown = [r for r in records if r["known"] is False and r["rule"] == "B3/S23"]
    shown.sort(key=lambda r: -r["period"])
    if len(shown) < 3:
        return ["only %d new B3/S23 records in the examples" % len(shown)]

    def written(files, *format):
        return subprocess.run([census, "-q"] + list(format) + known + files, capture_output=True, check=True,
                              timeout=TIMEOUT).stdout

    failures = []
    saved = os.path.join(folder, "saved")
    os.mkdir(saved)
    browser = DevTools(chromium, os.path.join(folder, "profile"), "about:blank")
    try:
        browser.command("Browser.setDownloadBehavior", behavior="allow", downloadPath=saved)
        browser.open_ready("file://" + page + "#?sort=-period&rule=%22B3%2FS23%22")
        choice = browser.evaluate("""(() => {
          const select = document.querySelector('#census tr.filters select[aria-label="filter Known"]');
          select.value = 'new';
          select.dispatchEvent(new Event('change'));
          return Array.from(select.options).map(o => o.textContent);
        })()""")
        if choice != ["any", "known", "new only"]:
            failures.append("the Known choices: %s" % choice)
        files = [r["file"] for r in shown]
        for label, name, format in (("CSV", "census.csv", ["-f", "csv"]), ("JSON Lines", "census.jsonl", []),
                                    ("RLE", "census.rle", ["-f", "rle"])):
            got, wanted = downloaded(browser, saved, label, name), written(files, *format)
            if got != wanted:
                failures.append("%s of the rows shown:\n%r\nthe census writes\n%r" % (label, got, wanted))
        # Two rows chosen from the keyboard, the last shown and the first.
        browser.page("Emulation.setFocusEmulationEnabled", enabled=True)
        order = browser.evaluate("Array.from(document.querySelectorAll('#census tbody tr:not([hidden])')).map(r => r.id)")
        for at in (-1, 0):
            browser.evaluate("document.getElementById(%s).focus()" % json.dumps(order[at]))
            browser.key(" ", "Space", 32)
        if browser.evaluate("document.querySelector('#tools .downloads span').textContent") != "Download the 2 rows chosen:":
            failures.append("two rows chosen: %s" % browser.evaluate("document.querySelector('#tools .downloads').textContent"))
        got, wanted = downloaded(browser, saved, "JSON Lines", "census.jsonl"), written([files[0], files[-1]])
        if got != wanted:
            failures.append("JSON Lines of two rows chosen:\n%r\nthe census writes\n%r" % (got, wanted))
        # The rows of several rules make no RLE: the census's message instead.
        browser.evaluate("Array.from(document.querySelectorAll('#tools .downloads button'))"
                         ".find(b => b.textContent === 'Clear the choice').click()")
        browser.open_ready("file://" + page + "#?sort=file")
        said = downloaded(browser, saved, "RLE", "census.rle")
        if not isinstance(said, str) or not said.startswith("can't write records of several rules as one RLE: B3/S23, "):
            failures.append("RLE of several rules: %r" % said)
    finally:
        browser.close()
    return failures


# A row far down a large page, opened by its address on a fresh load: in
# view once every group above it has been laid out and taken its height.
ROW_IN_VIEW = """(() => {
  const detail = document.querySelector('#census tr.detail');
  const row = detail && detail.previousElementSibling;
  const narrow = window.matchMedia('(max-width: 40em)').matches;
  const view = narrow ? {top: 0, bottom: window.innerHeight} : document.getElementById('box').getBoundingClientRect();
  const r = row ? row.getBoundingClientRect() : null;
  return [row ? row.id : null, r ? r.top >= view.top - 1 && r.bottom <= view.bottom + 1 : false];
})()"""


def check_large_page(chromium, folder, maker, census):
    failures = []
    url, records = make_page(maker, folder, "large", 14000)
    target = records[9000]
    anchor = target["file"][len(common_folder(records)):] + ":" + str(target["object"])
    browser = DevTools(chromium, os.path.join(folder, "profile"), "about:blank")
    try:
        for label, size in (("laptop", None), ("phone", (390, 844))):
            if size:
                browser.page("Emulation.setDeviceMetricsOverride", width=size[0], height=size[1],
                             deviceScaleFactor=1, mobile=True)
            browser.open("about:blank")
            browser.open_ready(url + "#" + urllib.parse.quote(anchor))
            browser.wait("document.documentElement.dataset.laid === '1'", "every row laid out")
            state = browser.evaluate(ROW_IN_VIEW)
            if state != [anchor, True]:
                failures.append("%s: #%s opens %s" % (label, anchor, state))
        browser.page("Emulation.clearDeviceMetricsOverride")
    finally:
        browser.close()
    # Codes of hundreds of characters wrap in the summary rather than widen
    # the page: two files of 80 blinkers in a row share one such code.
    if census:
        row = "x = 640, y = 1, rule = B3/S23\n" + "3o5b" * 79 + "3o!\n"
        page = census_page_of(folder, census, "long", {"a.rle": row, "b.rle": row})[0]
        browser = opened(chromium, folder, "file://" + page, "profile-long")
        try:
            code = browser.evaluate("document.querySelector('#shares button.to').textContent")
            if len(code) < 200:
                failures.append("the shared code is only %d characters: %r" % (len(code), code))
            for width, height in ((1400, 900), (390, 844)):
                browser.page("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                             mobile=width < 600)
                browser.evaluate("new Promise(done => requestAnimationFrame(() => setTimeout(done, 50)))")
                wide, client = browser.evaluate(OVERFLOW)
                summary = browser.evaluate("Math.round(document.getElementById('summary').getBoundingClientRect().right)")
                if wide > client or summary > width:
                    failures.append("long codes at %d px: the page is %d px wide, the summary ends at %d" %
                                    (width, wide, summary))
        finally:
            browser.close()
    return failures


def main():
    arguments = sys.argv[1:]
    if len(arguments) < 2:
        print(__doc__)
        return 2
    check = arguments.pop(0)
    census = None
    if arguments[0] == "--census":
        census = arguments[1]
        arguments = arguments[2:]
    chromium = find_chromium()
    if chromium is None:
        print("skipped: Chromium is not installed")
        return SKIP
    checks = {"Table": check_table, "Screenshot": check_screenshot, "Layout": check_layout,
              "Interaction": check_interaction, "Pictures": check_pictures, "Accessibility": check_accessibility,
              "CopyRle": check_copy_rle, "LargePage": check_large_page, "Rules": check_rules, "Growth": check_growth,
              "Downloads": check_downloads}
    with tempfile.TemporaryDirectory(prefix="cyclomat-page-") as folder:
        failures = checks[check](chromium, folder, arguments, census)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
