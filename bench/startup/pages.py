"""The benchmark's pages and the local server that times their beacons.

Each page sends GET /report?run=ID from its load handler two animation
frames later: by then the first frame with the loaded page has been drawn.
The beacon also carries the page's own clock (ms since navigation start) at
the load event and at that frame, and the wall-clock time of its navigation
start (performance.timeOrigin, ms since the epoch).
"""

import json
import random

import harness

BEACON_JS = """<script>
addEventListener('load', () => {
  const load = performance.now();
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const marks = '&load=' + load.toFixed(1) + '&frame=' + performance.now().toFixed(1) +
                  '&origin=' + performance.timeOrigin.toFixed(1);
    fetch('/report' + location.search + marks, {cache: 'no-store'}).catch(() => {});
  }));
});
</script>"""

TINY_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Tiny</title></head>
<body><h1>Hello</h1><p>A tiny page.</p>BEACON</body></html>
""".replace("BEACON", BEACON_JS)

APP_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>App</title>
<style>
body { font: 13px sans-serif; margin: 0 }
table { border-collapse: collapse; width: 100% }
td, th { border: 1px solid #ccc; padding: 2px 4px; vertical-align: top }
tr:nth-child(even) { background: #f4f4f8 }
</style></head>
<body><header><h1>Roster</h1></header><main id="app"></main>
<script src="/app-data.js"></script>
<script src="/app.js"></script>
BEACON</body></html>
""".replace("BEACON", BEACON_JS)

# Code of the app page: formatters, a sort and a table built with DOM calls.
APP_CODE = r"""
'use strict';
const COLUMNS = ['id', 'name', 'email', 'city', 'company', 'joined', 'balance', 'status', 'notes'];
const money = new Intl.NumberFormat('en-US', {style: 'currency', currency: 'USD'});
const FORMAT = {
  balance: v => money.format(v),
  joined: v => new Date(v * 1000).toISOString().slice(0, 10),
};
function cell(tag, text) {
  const element = document.createElement(tag);
  element.textContent = text;
  return element;
}
// Notes show as an excerpt, the whole text as the cell's tooltip.
function notesCell(text) {
  const element = cell('td', text.length > 40 ? text.slice(0, 40) + '\u2026' : text);
  element.title = text;
  return element;
}
function buildTable(rows) {
  const table = document.createElement('table');
  const head = table.createTHead().insertRow();
  for (const column of COLUMNS) head.appendChild(cell('th', column));
  const body = table.createTBody();
  for (const row of rows) {
    const tr = body.insertRow();
    COLUMNS.forEach((column, i) => {
      const format = FORMAT[column];
      if (column === 'notes') tr.appendChild(notesCell(row[i]));
      else tr.appendChild(cell('td', format ? format(row[i]) : String(row[i])));
    });
  }
  return table;
}
const sorted = ROWS.slice().sort((a, b) => a[1].localeCompare(b[1]));
document.getElementById('app').appendChild(buildTable(sorted));
"""

WORDS = ("lesson room teacher student course video slide board quiz answer question record chat "
         "voice camera share screen hand raise mute note page book class group level unit test").split()
CITIES = ["Avella", "Brenn", "Castor", "Dunmere", "Elk Ridge", "Farrow", "Galt", "Hollis", "Ivers"]


def app_data(rows=5000, row_bytes=600, seed=1):
    """About rows * row_bytes of JS: `const ROWS = [[...], ...];`."""
    rng = random.Random(seed)
    out = []
    for i in range(rows):
        name = "%s %s" % (rng.choice(WORDS).title(), rng.choice(WORDS).title())
        row = [i + 1, name, "%s.%d@example.test" % (name.lower().replace(" ", "."), i), rng.choice(CITIES),
               "%s %s Ltd" % (rng.choice(WORDS).title(), rng.choice(WORDS).title()),
               1500000000 + rng.randrange(10 ** 8), round(rng.uniform(-5000, 50000), 2),
               rng.choice(["active", "paused", "left"]), ""]
        body = json.dumps(row)
        notes = []
        while len(body) + len(" ".join(notes)) < row_bytes:
            notes.append(rng.choice(WORDS))
        row[-1] = " ".join(notes)
        out.append(json.dumps(row))
    return "const ROWS = [\n" + ",\n".join(out) + "\n];\n"


def site():
    """{path: (bytes, content type)} of both pages and their scripts."""
    html, js = "text/html; charset=utf-8", "text/javascript; charset=utf-8"
    return {
        "/tiny": (TINY_PAGE.encode(), html),
        "/app": (APP_PAGE.encode(), html),
        "/app-data.js": (app_data().encode(), js),
        "/app.js": (APP_CODE.encode(), js),
    }


class BeaconServer(harness.PageServer):
    """Serves site() on 127.0.0.1 and notes when each run's beacon arrives."""

    def __init__(self):
        super().__init__(site())

    def url(self, page, run):
        return super().url("/%s?run=%s" % (page, run))

    def wait_beacon(self, run, timeout):
        """(arrival time, page marks) of the run's beacon, or None after `timeout` seconds."""
        try:
            arrived, fields = self.wait_report_timed(lambda r: r.get("run") == run, timeout)
        except AssertionError:
            return None
        return arrived, {k: float(v) for k, v in fields.items() if k != "run"}
