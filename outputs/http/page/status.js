"use strict";
const $ = (id) => document.getElementById(id);
const devices = [["smart_meter", "smart"], ["digital_meter", "digital"], ["temperature_module", "module"]];
const clock = (iso) => (iso ? iso.slice(11, 19) : "—");
const hourMs = 3600000;
let texts = null;
let storeKinds = {};
let stationTime = null;
let chartShown = null;
let refreshing = false;

// The page's captions come from the station in the interface's language; "%1", "%2" are filled in.
function say(key, ...args) {
  let text = texts && key in texts ? texts[key] : key;
  args.forEach((arg, i) => { text = text.replace("%" + (i + 1), () => String(arg)); });
  return text;
}

async function getJson(url) {
  const reply = await fetch(url, { cache: "no-store" });
  const d = await reply.json();
  if (!reply.ok) throw new Error(d.error || String(reply.status));
  return d;
}

function cell(row, text) {
  const td = document.createElement("td");
  td.textContent = text;
  row.appendChild(td);
  return td;
}

function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

// "KIND PLACE" as the store says it, its kind in the page's language.
function storeWhere(where) {
  if (!where) return "—";
  const space = where.indexOf(" ");
  const kind = space < 0 ? "" : where.slice(0, space);
  return kind in storeKinds ? say(storeKinds[kind], where.slice(space + 1)) : where;
}

function show(d) {
  stationTime = d.time;
  for (const key of ["smart", "digital", "temperature"]) {
    const r = d.readings[key];
    $(key + "-value").textContent = r.text ? r.text.trim() : "—";
    $(key + "-at").textContent = r.at ? say("readAt", clock(r.at)) : say("noReading");
  }
  const body = $("diagnostics");
  body.textContent = "";
  for (const [key, name] of devices) {
    const c = d.devices[key];
    const row = document.createElement("tr");
    cell(row, say(name));
    cell(row, c.requests);
    cell(row, c.ok);
    cell(row, c.badFrames).className = c.badFrames ? "bad" : "";
    cell(row, c.errorReplies).className = c.errorReplies ? "bad" : "";
    cell(row, c.missing).className = c.missing ? "bad" : "";
    cell(row, clock(c.lastGoodReply));
    body.appendChild(row);
  }
  $("store-where").textContent = storeWhere(d.store.where);
  $("store-state").textContent = d.store.failing ? say("storeFailing") : say("ok");
  $("store-state").className = d.store.failing ? "bad" : "";
  $("rows-waiting").textContent = d.store.rowsWaiting;
  $("rows-written").textContent = d.store.rowsWritten;
  $("line-device").textContent = say(d.portOpen ? "portOpen" : "portClosed", d.device || "—");
  $("automatic").textContent = d.automatic ? say("yes") : say("no");
}

// ---- Today's and this month's energy of each meter, as the station computed it last.

const energyStates = { complete: "stateComplete", estimated: "stateEstimated", glitch: "stateGlitch", missing: "stateMissing" };
const energyEveryMs = 10000;
let energyAt = 0;

function kwhText(kwh) {
  return kwh === null || kwh === undefined ? "—" : String(Number(kwh.toFixed(3)));
}

function costText(cost, currency) {
  return cost === null || cost === undefined ? "—" : cost.toFixed(2) + (currency ? " " + currency : "");
}

function showEnergy(d) {
  const body = $("energy-rows");
  body.textContent = "";
  for (const m of d.meters) {
    const row = document.createElement("tr");
    row.dataset.meter = m.meter;
    cell(row, m.meter).className = "meter";
    for (const [key, figure] of [["today", m.today], ["month", m.month]]) {
      cell(row, kwhText(figure.kwh)).className = key + "-kwh";
      cell(row, costText(figure.cost, d.currency)).className = key + "-cost";
      const state = cell(row, say(energyStates[figure.state] || figure.state));
      state.className = key + "-state";
      state.dataset.state = figure.state;
      state.title = say("energyUntil", atText(figure.until));
      if (figure.state !== "complete") state.classList.add("bad");
    }
    body.appendChild(row);
  }
  $("energy-note").textContent = d.error ? say("energyFailed", d.error)
    : d.computed_at ? say("energyComputed", clock(d.computed_at)) : say("energyPending");
  $("energy-note").className = d.error ? "note bad" : "note";
}

async function loadEnergy() {
  energyAt = Date.now();
  try {
    showEnergy(await getJson("/api/energy/today"));
  } catch (e) {
    $("energy-note").textContent = say("energyFailed", e.message);
  }
}

// ---- Every point of the site: grouped by device, sorted and filtered here, in the browser.

const table = { rows: new Map(), groups: [], sort: null, descending: false, filter: "" };
let pointChosen = null;

function ageText(seconds) {
  if (seconds === null || seconds === undefined) return "—";
  if (seconds < 60) return say("seconds", Math.floor(seconds));
  if (seconds < hourMs / 1000) return say("minutes", Math.floor(seconds / 60));
  if (seconds < 86400) return say("hours", Math.floor(seconds / 3600));
  return say("days", Math.floor(seconds / 86400));
}

function valueText(value) {
  return value === null ? "—" : String(Number(value.toFixed(3)));
}

// A reading's time as the station's clock shows it; the date too when it is not of the station's day.
function atText(iso) {
  if (!iso) return "—";
  return stationTime && iso.slice(0, 10) !== stationTime.slice(0, 10) ? iso.slice(5, 10) + " " + clock(iso) : clock(iso);
}

function deviceDetail(p) {
  const where = "slave" in p ? say("slave", p.slave) : p.address ? say("address", p.address) : say("broadcast");
  return [p.protocol, where, say("line", p.line)].join(" · ");
}

// Built once: the configured points do not change while the station runs.
function buildPoints(points) {
  const list = $("points");
  for (const group of table.groups) group.body.remove();
  table.rows.clear();
  table.groups = [];
  const byDevice = new Map();
  points.forEach((p, order) => {
    let group = byDevice.get(p.device);
    if (!group) {
      const body = document.createElement("tbody");
      body.className = "device";
      body.dataset.device = p.device;
      const head = document.createElement("tr");
      head.className = "group";
      const th = document.createElement("th");
      th.colSpan = 6;
      th.textContent = p.device;
      const detail = document.createElement("span");
      detail.className = "detail";
      detail.textContent = deviceDetail(p);
      th.appendChild(detail);
      head.appendChild(th);
      body.appendChild(head);
      group = { name: p.device, order: table.groups.length, body, rows: [] };
      byDevice.set(p.device, group);
      table.groups.push(group);
    }
    const tr = document.createElement("tr");
    tr.className = "point";
    tr.dataset.point = p.point;
    tr.tabIndex = 0;
    const cells = {};
    for (const key of ["device", "quantity", "value", "unit", "at", "age"]) {
      cells[key] = cell(tr, "");
      cells[key].className = key;
    }
    cells.device.textContent = p.device;
    cells.quantity.textContent = p.quantity;
    cells.unit.textContent = p.unit;
    const row = { order, group, tr, cells, point: p, haystack: [p.point, p.device, p.quantity, p.unit, p.line, p.protocol,
      p.address || "", "slave" in p ? String(p.slave) : ""].join(" ").toLowerCase() };
    tr.addEventListener("click", () => choose(p.point));
    tr.addEventListener("keydown", (e) => { if (e.key === "Enter") choose(p.point); });
    group.rows.push(row);
    group.body.appendChild(tr);
    table.rows.set(p.point, row);
  });
  for (const group of table.groups) list.appendChild(group.body);
  markChosen();
}

function showPoints(d) {
  const points = d.points || [];
  const same = points.length === table.rows.size && points.every((p) => table.rows.has(p.point));
  if (!same) buildPoints(points);
  for (const p of points) {
    const row = table.rows.get(p.point);
    row.point = p;
    const latest = p.latest;
    setText(row.cells.value, valueText(latest.value));
    setText(row.cells.at, atText(latest.at));
    const age = ageText(latest.age_s);
    setText(row.cells.age, latest.stale && latest.age_s !== null ? say("stale") + " · " + age : age);
    row.tr.classList.toggle("stale", latest.stale);
  }
  arrange();
}

function sortKey(row, column) {
  const p = row.point;
  switch (column) {
    case "device": return p.device;
    case "quantity": return p.quantity;
    case "unit": return p.unit;
    case "value": return p.latest.value;
    case "at": return p.latest.at_ms;
    case "age": return p.latest.age_s;
  }
  return row.order;
}

// Nothing known sorts last, whichever the direction.
function compareRows(a, b) {
  if (!table.sort) return a.order - b.order;
  const x = sortKey(a, table.sort), y = sortKey(b, table.sort);
  if (x === null || x === undefined) return y === null || y === undefined ? a.order - b.order : 1;
  if (y === null || y === undefined) return -1;
  const by = typeof x === "string" ? x.localeCompare(y, undefined, { numeric: true }) : x - y;
  return (table.descending ? -by : by) || a.order - b.order;
}

// Moves the children only when their order changed, so that a refresh leaves the focus, the hover
// and the scrolling alone; the first `kept` children (a heading) stay in front.
function placeInOrder(parent, wanted, kept) {
  const now = Array.from(parent.children).slice(kept).filter((child) => wanted.includes(child));
  if (now.length === wanted.length && now.every((child, i) => child === wanted[i])) return;
  for (const child of wanted) parent.appendChild(child);
}

// The devices keep their points together: each device's points in the chosen order, the devices
// by their first point in it.
function arrange() {
  const filter = table.filter.trim().toLowerCase();
  const list = $("points");
  let shown = 0;
  const groups = [];
  for (const group of table.groups) {
    const matching = group.rows.filter((row) => !filter || row.haystack.includes(filter));
    for (const row of group.rows) row.tr.hidden = !matching.includes(row);
    matching.sort(compareRows);
    placeInOrder(group.body, matching.map((row) => row.tr), 1);
    group.body.hidden = matching.length === 0;
    shown += matching.length;
    groups.push({ group, first: matching[0] });
  }
  groups.sort((a, b) => {
    if (!a.first || !b.first) return (a.first ? -1 : b.first ? 1 : 0) || a.group.order - b.group.order;
    return compareRows(a.first, b.first) || a.group.order - b.group.order;
  });
  placeInOrder(list, groups.map(({ group }) => group.body), 1);
  setText($("points-note"), table.rows.size ? say("shown", shown, table.rows.size) : say("noPoints"));
}

function markSort() {
  for (const th of document.querySelectorAll("#points th[data-sort]")) {
    th.classList.toggle("asc", th.dataset.sort === table.sort && !table.descending);
    th.classList.toggle("desc", th.dataset.sort === table.sort && table.descending);
  }
}

function sortBy(column) {
  table.descending = table.sort === column ? !table.descending : false;
  table.sort = column;
  markSort();
  keepInAddress();
  arrange();
}

// The chosen point and the filter live in the address, so that a link or a bookmark keeps them.
function keepInAddress() {
  const wanted = new URLSearchParams();
  if (pointChosen) wanted.set("point", pointChosen);
  if (table.filter) wanted.set("filter", table.filter);
  if (table.sort) wanted.set("sort", (table.descending ? "-" : "") + table.sort);
  const hash = wanted.toString();
  history.replaceState(null, "", hash ? "#" + hash : location.pathname);
}

function markChosen() {
  for (const row of table.rows.values()) row.tr.classList.toggle("chosen", row.point.point === pointChosen);
}

function choose(point) {
  pointChosen = point;
  keepInAddress();
  markChosen();
  loadPointChart();
}

// ---- Today's chart of the chosen point, from /api/readings: one read at a time.

let pointReading = false;
let pointAgain = false;

function midnightOf(iso) {
  return iso.slice(0, 10) + "T00:00:00" + iso.slice(19);
}

async function loadPointChart() {
  if (!pointChosen || !stationTime) return;
  if (pointReading) { pointAgain = true; return; }
  pointReading = true;
  const point = pointChosen;
  const from = midnightOf(stationTime), to = stationTime;
  $("point-chosen").textContent = point + (table.rows.has(point) ? " (" + table.rows.get(point).point.unit + ")" : "");
  try {
    const d = await getJson("/api/readings?point=" + encodeURIComponent(point) + "&from=" + encodeURIComponent(from) +
      "&to=" + encodeURIComponent(to));
    const row = table.rows.get(point);
    if (point === pointChosen) drawPoint(d, Date.parse(from), Date.parse(to), row ? row.point.stale_after_s * 1000 : 10000);
  } catch (e) {
    $("point-chart-note").textContent = say("chartFailed", e.message);
  } finally {
    pointReading = false;
    if (pointAgain) { pointAgain = false; loadPointChart(); }
  }
}

// The readings, or the summary's steps, split where the point was silent for longer than it may
// be before it is stale: a gap is drawn as a gap, never bridged by a line.
function runsOf(d, staleAfterMs) {
  const step = d.level === "reading" ? 0 : d.stepSeconds * 1000;
  const samples = d.readings
    .map((r) => (d.level === "reading" ? { t: r.at_ms, v: r.value, low: r.value, high: r.value }
      : { t: r.at_ms, v: r.last, low: r.min, high: r.max }))
    .filter((s) => s.v !== null);
  const runs = [];
  let run = null;
  for (const s of samples) {
    if (!run || s.t - run[run.length - 1].t > staleAfterMs + step) runs.push(run = []);
    run.push(s);
  }
  return { runs, step, count: samples.length };
}

function prepare(canvas) {
  const scale = window.devicePixelRatio || 1;
  const w = canvas.clientWidth, h = canvas.clientHeight;
  canvas.width = w * scale;
  canvas.height = h * scale;
  const g = canvas.getContext("2d");
  g.scale(scale, scale);
  g.clearRect(0, 0, w, h);
  return { g, w, h };
}

function drawPoint(d, start, end, staleAfterMs) {
  const canvas = $("point-chart");
  const { g, w, h } = prepare(canvas);
  const { runs, step, count } = runsOf(d, staleAfterMs);
  canvas.dataset.level = d.level;
  canvas.dataset.pieces = String(runs.length);
  canvas.dataset.runs = runs.map((run) => run[0].t + "-" + run[run.length - 1].t).join(" ");
  $("point-chart-note").textContent = !count ? say("noReadingsToday")
    : d.level === "reading" ? say("readings", count) : say(d.level === "minute" ? "perMinute" : "perHour");
  const left = 52, right = 8, top = 8, bottom = 22;
  const x = (t) => left + ((t - start) / Math.max(end - start, 1)) * (w - left - right);
  g.strokeStyle = "#d1d5db";
  g.fillStyle = "#6b7280";
  g.font = "11px sans-serif";
  g.beginPath();
  g.moveTo(left, top); g.lineTo(left, h - bottom); g.lineTo(w - right, h - bottom);
  g.stroke();
  // Whole hours of the station's day, as many as fit.
  const hours = Math.max(1, Math.ceil((end - start) / hourMs));
  const every = [1, 2, 3, 4, 6, 12].find((n) => hours / n <= (w - left - right) / 48) || 24;
  g.textAlign = "center";
  for (let hour = 0; hour * hourMs <= end - start; hour += every) {
    const at = x(start + hour * hourMs);
    g.fillText(String(hour).padStart(2, "0") + ":00", at, h - 6);
    g.beginPath(); g.moveTo(at, h - bottom); g.lineTo(at, h - bottom + 3); g.stroke();
  }
  if (!count) return;
  let low = Infinity, high = -Infinity;
  for (const run of runs) for (const s of run) { low = Math.min(low, s.low); high = Math.max(high, s.high); }
  if (high - low < 1e-9) { low -= 0.5; high += 0.5; }
  const y = (v) => top + (1 - (v - low) / (high - low)) * (h - top - bottom);
  const digits = high - low < 1 ? 3 : high - low < 10 ? 2 : 1;
  g.textAlign = "right";
  g.fillText(high.toFixed(digits), left - 4, top + 8);
  g.fillText(low.toFixed(digits), left - 4, h - bottom);
  for (const run of runs) {
    if (step) {
      // The band from each step's lowest to its highest reading.
      g.fillStyle = "rgba(37, 99, 235, 0.18)";
      g.beginPath();
      run.forEach((s, i) => { const at = x(s.t); i ? g.lineTo(at, y(s.high)) : g.moveTo(at, y(s.high)); g.lineTo(x(s.t + step), y(s.high)); });
      for (let i = run.length - 1; i >= 0; --i) { g.lineTo(x(run[i].t + step), y(run[i].low)); g.lineTo(x(run[i].t), y(run[i].low)); }
      g.closePath();
      g.fill();
    }
    g.strokeStyle = "#2563eb";
    g.fillStyle = "#2563eb";
    g.lineWidth = 1.5;
    if (run.length === 1) {
      g.beginPath();
      g.arc(x(run[0].t + step / 2), y(run[0].v), 2.5, 0, 2 * Math.PI);
      g.fill();
      continue;
    }
    g.beginPath();
    run.forEach((s, i) => (i ? g.lineTo(x(s.t + step / 2), y(s.v)) : g.moveTo(x(s.t + step / 2), y(s.v))));
    g.stroke();
  }
}

// ---- The active alarms, from /api/alarms.

function showAlarms(d) {
  const body = $("alarms");
  body.replaceChildren();
  for (const a of d.active) {
    const row = document.createElement("tr");
    row.className = a.acknowledged ? "" : "lost";
    cell(row, a.alarm);
    cell(row, a.since ? a.since.slice(0, 19).replace("T", " ") : "—");
    cell(row, a.value === null ? "—" : valueText(a.value));
    cell(row, a.text);
    cell(row, a.acknowledged ? say("yes") : say("no"));
    body.appendChild(row);
  }
  setText($("alarms-count"), d.activeCount > 0 ? say("activeAlarms", d.activeCount) : "");
  $("alarms-note").hidden = d.activeCount > 0;
}

// ---- The legacy chart of table data's three series, from /api/chart.

async function refresh() {
  // One refresh at a time: a slow station is not asked again before it has answered.
  if (refreshing) return;
  refreshing = true;
  try {
    if (!texts) {
      const given = await getJson("/api/texts");
      storeKinds = given.storeKinds || {};
      texts = given.texts;
    }
    show(await getJson("/api/latest"));
    showPoints(await getJson("/api/points"));
    showAlarms(await getJson("/api/alarms"));
    if (Date.now() - energyAt >= energyEveryMs) await loadEnergy();
    $("state").textContent = say("updated", clock(stationTime));
    $("state").className = "";
    if (chartShown === null) loadChart();
    if (pointChosen && !("pieces" in $("point-chart").dataset) && !pointReading) loadPointChart();
  } catch (e) {
    $("state").textContent = say("unreachable");
    $("state").className = "lost";
  } finally {
    refreshing = false;
  }
}

// Today as the station's clock has it: from its midnight, in its offset, to its now.
async function loadChart() {
  if (!stationTime) return;
  const series = $("series").value;
  chartShown = series;
  const from = midnightOf(stationTime);
  const url = "/api/chart?series=" + series + "&from=" + encodeURIComponent(from) + "&to=" + encodeURIComponent(stationTime);
  try {
    draw(await getJson(url), Date.parse(from), Date.parse(stationTime));
  } catch (e) {
    $("chart-note").textContent = say("chartFailed", e.message);
  }
}

function draw(d, start, end) {
  const { g, w, h } = prepare($("chart"));
  const points = d.points.filter((p) => p.last !== null);
  $("chart-note").textContent = points.length ? say("chartRows", d.rows, d.stepSeconds / 60) : say("noRowsToday");
  if (!points.length) return;
  let low = Math.min(...points.map((p) => p.low)), high = Math.max(...points.map((p) => p.high));
  if (high - low < 1e-9) { low -= 0.5; high += 0.5; }
  const left = 52, right = 8, top = 8, bottom = 22;
  const x = (t) => left + ((t - start) / Math.max(end - start, 1)) * (w - left - right);
  const y = (v) => top + (1 - (v - low) / (high - low)) * (h - top - bottom);
  g.strokeStyle = "#d1d5db";
  g.fillStyle = "#6b7280";
  g.font = "11px sans-serif";
  g.beginPath();
  g.moveTo(left, top); g.lineTo(left, h - bottom); g.lineTo(w - right, h - bottom);
  g.stroke();
  g.textAlign = "right";
  g.fillText(high.toFixed(1), left - 4, top + 8);
  g.fillText(low.toFixed(1), left - 4, h - bottom);
  g.textAlign = "center";
  g.fillText("00:00", left, h - 6);
  g.textAlign = "right";
  g.fillText(clock(d.to).slice(0, 5), w - right, h - 6);
  g.strokeStyle = "#2563eb";
  g.lineWidth = 1.5;
  g.beginPath();
  let previous = null;
  for (const p of d.points) {
    const t = Date.parse(p.t);
    if (p.last === null) { previous = null; continue; }
    const gap = previous !== null && t - previous > 2 * d.stepSeconds * 1000;
    if (previous === null || gap) g.moveTo(x(t), y(p.last)); else g.lineTo(x(t), y(p.last));
    previous = t;
  }
  g.stroke();
  // The latest point, so that a chart of one minute still shows something.
  const latest = points[points.length - 1];
  g.fillStyle = "#2563eb";
  g.beginPath();
  g.arc(x(Date.parse(latest.t)), y(latest.last), 2.5, 0, 2 * Math.PI);
  g.fill();
}

{
  const wanted = new URLSearchParams(location.hash.slice(1));
  pointChosen = wanted.get("point");
  table.filter = wanted.get("filter") || "";
  $("point-filter").value = table.filter;
  const sort = wanted.get("sort") || "";
  table.descending = sort.startsWith("-");
  const column = table.descending ? sort.slice(1) : sort;
  table.sort = document.querySelector('#points th[data-sort="' + CSS.escape(column) + '"]') ? column : null;
  markSort();
}
$("point-filter").addEventListener("input", (e) => { table.filter = e.target.value; keepInAddress(); arrange(); });
for (const th of document.querySelectorAll("#points th[data-sort]")) th.addEventListener("click", () => sortBy(th.dataset.sort));
$("series").addEventListener("change", loadChart);
refresh();
setInterval(refresh, 1000);
setInterval(loadChart, 60000);
setInterval(loadPointChart, 60000);
