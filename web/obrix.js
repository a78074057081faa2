// The web terminal: one WebSocket session at /session, the host's terminal
// bytes (UTF-8) shown by xterm.js, what the player types sent back as it is.
"use strict";

(function () {
  const COLS = 80;
  const ROWS = 25;
  // What one message to the host may carry; a paste is sent in pieces.
  const PIECE = 1024;

  const box = document.getElementById("terminal");
  const status = document.getElementById("status");
  const state = document.getElementById("state");
  const again = document.getElementById("again");

  const term = new Terminal({
    cols: COLS,
    rows: ROWS,
    scrollback: 0,
    fontSize: 16,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace',
    cursorBlink: true,
    // The colours of the screens the host's texts were written for.
    theme: {
      background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa",
      black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
      blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
      brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
      brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
    },
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(box);

  // The screen stays 80 by 25; the font grows or shrinks until that fills
  // the space the window leaves it.
  function resize() {
    let size = term.options.fontSize;
    for (let i = 0; i < 12; ++i) {
      const fits = fit.proposeDimensions();
      if (!fits || !fits.cols || !fits.rows) break;
      let next = Math.floor(size * Math.min(fits.cols / COLS, fits.rows / ROWS));
      if (fits.cols < COLS || fits.rows < ROWS) next = Math.min(next, size - 1);
      next = Math.max(6, Math.min(next, 48));
      if (next === size) break;
      size = next;
      term.options.fontSize = size;
    }
    if (term.cols !== COLS || term.rows !== ROWS) term.resize(COLS, ROWS);
  }
  window.addEventListener("resize", resize);
  resize();

  function show(word, className) {
    state.textContent = word;
    status.className = className;
    again.hidden = className !== "disconnected";
  }

  const encoder = new TextEncoder();
  let socket = null;

  function connect() {
    term.reset();
    show("connecting", "connecting");
    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    const ws = new WebSocket(scheme + location.host + "/session");
    ws.binaryType = "arraybuffer";
    ws.onopen = function () {
      show("connected", "connected");
      term.focus();
    };
    ws.onmessage = function (event) {
      if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
      else term.write(event.data);
    };
    ws.onclose = function () {
      if (socket === ws) socket = null;
      show("disconnected", "disconnected");
    };
    socket = ws;
  }

  term.onData(function (data) {
    if (socket === null || socket.readyState !== WebSocket.OPEN) return;
    const bytes = encoder.encode(data);
    for (let at = 0; at < bytes.length; at += PIECE) socket.send(bytes.subarray(at, at + PIECE));
  });

  again.addEventListener("click", function () {
    if (socket === null) connect();
  });

  connect();
})();
