// SPDX-License-Identifier: GPL-3.0-or-later
// Draws what Runvela sends: the run's state and its rows, computed by the program. Nothing here
// computes a number; it only places texts and draws the plotted points.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  let source = null;
  let run = null;
  let state = null;

  // The reader's decimal separator: their browser's language, until they choose.
  function defaultSeparator() {
    try {
      return new Intl.NumberFormat(navigator.language).format(1.5).includes(",") ? "comma" : "dot";
    } catch (e) {
      return "dot";
    }
  }

  function setText(id, text) {
    const element = $(id);
    if (element.textContent !== text) element.textContent = text;
  }

  function clearTable() {
    $("rows").replaceChildren();
    setText("table-caption", "No points yet");
  }

  function showColumns(columns, id = "columns") {
    const row = $(id);
    if (row.childElementCount === columns.length &&
        [...row.children].every((th, i) => th.textContent === columns[i])) return;
    row.replaceChildren(...columns.map((name) => {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = name;
      return th;
    }));
  }

  // Table rows from texts, the first cell of each a row header.
  function tableRows(lines) {
    const fragment = document.createDocumentFragment();
    for (const texts of lines) {
      const tr = document.createElement("tr");
      texts.forEach((text, i) => {
        const cell = document.createElement(i === 0 ? "th" : "td");
        if (i === 0) cell.scope = "row";
        cell.textContent = text;
        tr.appendChild(cell);
      });
      fragment.appendChild(tr);
    }
    return fragment;
  }

  function listItems(texts) {
    return texts.map((text) => {
      const li = document.createElement("li");
      li.textContent = text;
      return li;
    });
  }

  function showTiming(timing) {
    $("timing").hidden = timing === null || timing === undefined;
    if ($("timing").hidden) return;
    setText("timing-heading", "Timing: " + timing.mode + (timing.recording ? " (recording)" : ""));
    const shown = timing.rows.length;
    setText("timing-caption", timing.total === 0 ? "No rows yet"
      : shown < timing.total ? "Rows " + timing.first + " to " + timing.total + " of " + timing.total
      : timing.total + " rows");
    showColumns(timing.columns, "timing-columns");
    $("timing-rows").replaceChildren(tableRows(timing.rows));
    $("timing-statistics").replaceChildren(tableRows(timing.statistics));
    $("timing-notes").replaceChildren(...listItems(timing.notes));
  }

  function addRows(message) {
    if (message.run !== run || message.from === 0) {
      run = message.run;
      clearTable();
    }
    $("rows").appendChild(tableRows(message.rows));
    showCount();
  }

  function showCount() {
    const shown = $("rows").childElementCount;
    const asked = state && state.points ? " of " + state.points : "";
    setText("table-caption", shown === 0 ? "No points yet" : shown + asked + " points");
  }

  function showState(next) {
    state = next;
    showTiming(next.timing);
    if (next.started === null) return;
    if (next.run !== run) {
      run = next.run;
      clearTable();
    }
    setText("label", next.label ? "· " + next.label : "");
    setText("started", "Run started " + next.started);
    // The program draws the PDF once the run has ended.
    $("pdf").hidden = next.ending === "";
    const panel = $("panel");
    setText("panel", next.panel.text);
    panel.className = "panel " + next.panel.colour;
    const p = next.parameters;
    setText("parameters", "Points " + p[0] + " · Distance " + p[1] + " m · Mass " + p[2] +
      " kg · Start speed " + p[3] + " m/s");
    showColumns(next.columns);
    setText("analysis", next.analysis);
    setText("speed-fit", next.speedFit.text);
    setText("position-fit", next.positionFit.text);
    $("notes").replaceChildren(...listItems(next.notes));
    draw($("position-plot"), next.plots.position);
    draw($("speed-plot"), next.plots.speed);
    showCount();
  }

  // Points, their error bars and the fitted curve, in the canvas's own pixels.
  function draw(canvas, series) {
    const context = canvas.getContext("2d");
    const style = getComputedStyle(document.documentElement);
    const fg = style.getPropertyValue("--fg").trim();
    const accent = style.getPropertyValue("--accent").trim();
    const fit = style.getPropertyValue("--fit").trim();
    const w = canvas.width, h = canvas.height, margin = 48;
    context.clearRect(0, 0, w, h);
    const tSpan = series.tHigh - series.tLow || 1;
    const span = series.high - series.low || 1;
    const x = (t) => margin + (t - series.tLow) / tSpan * (w - 2 * margin);
    const y = (v) => h - margin - (v - series.low) / span * (h - 2 * margin);
    context.strokeStyle = fg;
    context.fillStyle = fg;
    context.font = "22px sans-serif";
    context.beginPath();
    context.moveTo(margin, margin / 2);
    context.lineTo(margin, h - margin);
    context.lineTo(w - margin / 2, h - margin);
    context.stroke();
    context.fillText(String(series.tHigh.toPrecision(3)), w - margin - 40, h - margin + 26);
    context.fillText(String(series.high.toPrecision(3)), 2, margin);
    context.fillStyle = accent;
    context.strokeStyle = accent;
    series.t.forEach((t, i) => {
      const px = x(t), py = y(series.value[i]);
      if (series.error.length) {
        const e = series.error[i];
        context.beginPath();
        context.moveTo(px, y(series.value[i] - e));
        context.lineTo(px, y(series.value[i] + e));
        context.stroke();
      }
      context.fillRect(px - 2.5, py - 2.5, 5, 5);
    });
    if (series.fitT.length > 1) {
      context.strokeStyle = fit;
      context.lineWidth = 2;
      context.beginPath();
      series.fitT.forEach((t, i) => {
        const px = x(t), py = y(series.fitValue[i]);
        if (i === 0) context.moveTo(px, py); else context.lineTo(px, py);
      });
      context.stroke();
      context.lineWidth = 1;
    }
  }

  function connect() {
    if (source) source.close();
    const separator = $("separator").value;
    $("csv").href = "run.csv?sep=" + separator;
    $("pdf").href = "run.pdf?sep=" + separator;
    run = null;
    clearTable();
    source = new EventSource("events?sep=" + separator);
    source.addEventListener("open", () => {
      setText("connection", "Live");
      $("connection").classList.remove("lost");
    });
    source.addEventListener("error", () => {
      setText("connection", "Connection lost: trying again…");
      $("connection").classList.add("lost");
    });
    source.addEventListener("state", (event) => showState(JSON.parse(event.data)));
    source.addEventListener("rows", (event) => addRows(JSON.parse(event.data)));
  }

  document.addEventListener("DOMContentLoaded", () => {
    $("separator").value = defaultSeparator();
    $("separator").addEventListener("change", connect);
    $("large").addEventListener("click", () => {
      const large = document.body.classList.toggle("large");
      $("large").setAttribute("aria-pressed", String(large));
    });
    // Plots take their colours from the scheme: drawn again when it changes.
    window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => {
      if (state && state.plots) {
        draw($("position-plot"), state.plots.position);
        draw($("speed-plot"), state.plots.speed);
      }
    });
    connect();
  });
})();
