"use strict";
const $ = (id) => document.getElementById(id);
const devices = [["smart_meter", "智能电表"], ["digital_meter", "数字电表"], ["temperature_module", "温度模块"]];
const clock = (iso) => (iso ? iso.slice(11, 19) : "—");
let stationTime = null;
let chartShown = null;

function cell(row, text) {
  const td = document.createElement("td");
  td.textContent = text;
  row.appendChild(td);
  return td;
}

function show(d) {
  stationTime = d.time;
  for (const key of ["smart", "digital", "temperature"]) {
    const r = d.readings[key];
    $(key + "-value").textContent = r.text ? r.text.trim() : "—";
    $(key + "-at").textContent = r.at ? "读数时间 " + clock(r.at) : "尚无读数";
  }
  const body = $("diagnostics");
  body.textContent = "";
  for (const [key, name] of devices) {
    const c = d.devices[key];
    const row = document.createElement("tr");
    cell(row, name);
    cell(row, c.requests);
    cell(row, c.ok);
    cell(row, c.badFrames).className = c.badFrames ? "bad" : "";
    cell(row, c.errorReplies).className = c.errorReplies ? "bad" : "";
    cell(row, c.missing).className = c.missing ? "bad" : "";
    cell(row, clock(c.lastGoodReply));
    body.appendChild(row);
  }
  $("store-where").textContent = d.store.where || "—";
  $("store-state").textContent = d.store.failing ? "写入失败" : "正常";
  $("store-state").className = d.store.failing ? "bad" : "";
  $("rows-waiting").textContent = d.store.rowsWaiting;
  $("rows-written").textContent = d.store.rowsWritten;
  $("line-device").textContent = (d.device || "—") + (d.portOpen ? "（已打开）" : "（未打开）");
  $("automatic").textContent = d.automatic ? "是" : "否";
}

async function refresh() {
  try {
    const reply = await fetch("/api/latest", { cache: "no-store" });
    show(await reply.json());
    $("state").textContent = "已更新 " + clock(stationTime);
    $("state").className = "";
    if (chartShown === null) loadChart();
  } catch (e) {
    $("state").textContent = "无法连接站点";
    $("state").className = "lost";
  }
}

// Today as the station's clock has it: from its midnight, in its offset, to its now.
async function loadChart() {
  if (!stationTime) return;
  const series = $("series").value;
  chartShown = series;
  const from = stationTime.slice(0, 10) + "T00:00:00" + stationTime.slice(19);
  const url = "/api/chart?series=" + series + "&from=" + encodeURIComponent(from) + "&to=" + encodeURIComponent(stationTime);
  try {
    const reply = await fetch(url, { cache: "no-store" });
    const d = await reply.json();
    if (!reply.ok) throw new Error(d.error);
    draw(d, Date.parse(from), Date.parse(stationTime));
  } catch (e) {
    $("chart-note").textContent = "曲线无法读取：" + e.message;
  }
}

function draw(d, start, end) {
  const canvas = $("chart");
  const scale = window.devicePixelRatio || 1;
  const w = canvas.clientWidth, h = canvas.clientHeight;
  canvas.width = w * scale;
  canvas.height = h * scale;
  const g = canvas.getContext("2d");
  g.scale(scale, scale);
  g.clearRect(0, 0, w, h);
  const points = d.points.filter((p) => p.last !== null);
  $("chart-note").textContent = points.length ? d.rows + " 行，每点 " + d.stepSeconds / 60 + " 分钟" : "今日尚无记录";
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

$("series").addEventListener("change", loadChart);
refresh();
setInterval(refresh, 1000);
setInterval(loadChart, 60000);
