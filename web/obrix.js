// The web terminal: one WebSocket session at /session, the host's terminal
// bytes (UTF-8) shown by xterm.js, what the player types sent back as it is.
"use strict";

(function () {
  const COLS = 80;
  const ROWS = 25;
  // What one message to the host may carry; a paste is sent in pieces.
  const PIECE = 1024;
  // The smallest font a phone held upright is given: below it the screen is
  // wider than the phone and pans with the cursor instead.
  const READABLE = 12;
  // Columns and rows kept in view beyond the cursor when the screen pans.
  const MARGIN_COLS = 8;
  const MARGIN_ROWS = 2;
  // The waits between tries while the host does not answer, in seconds.
  const WAITS = [1, 2, 4, 8, 15, 30];
  // What the key bar's keys send: what the keyboard's own keys send.
  const KEYS = { enter: "\r", esc: "\x1b", backspace: "\x7f" };

  const box = document.getElementById("terminal");
  const status = document.getElementById("status");
  const state = document.getElementById("state");
  const again = document.getElementById("again");
  const tap = document.getElementById("tap");
  const turn = document.getElementById("turn");
  const heading = document.querySelector("h1");

  const touch = navigator.maxTouchPoints > 0 || window.matchMedia("(pointer: coarse)").matches;
  if (touch) document.body.classList.add("touch");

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

  // The largest font (6 to 48 px) at which the 80 by 25 screen fits the
  // space the window leaves it (with rowsOnly, its 25 rows alone), found
  // by trying from where the current one suggests.
  function fittingSize(rowsOnly) {
    function fits(size) {
      term.options.fontSize = size;
      const room = fit.proposeDimensions();
      return !!room && (rowsOnly || room.cols >= COLS) && room.rows >= ROWS;
    }
    let size = term.options.fontSize;
    const room = fit.proposeDimensions();
    if (!room || !room.cols || !room.rows) return size;
    size = Math.floor(size * (rowsOnly ? room.rows / ROWS : Math.min(room.cols / COLS, room.rows / ROWS)));
    size = Math.max(6, Math.min(size, 48));
    while (size > 6 && !fits(size)) --size;
    while (size < 48 && fits(size + 1)) ++size;
    term.options.fontSize = size;
    return size;
  }

  // Whether the phone is held upright: the screen's own orientation, never
  // the shape of what its keyboard leaves of the window. Without a touch
  // screen, the window's shape.
  function upright() {
    if (!touch) return window.innerHeight > window.innerWidth;
    const orientation = screen.orientation && screen.orientation.type;
    if (orientation) return orientation.startsWith("portrait");
    return screen.height > screen.width;
  }

  // The screen stays 80 by 25. Without a touch screen it is fitted to the
  // window; only where that would leave unreadable text in a window taller
  // than wide the font stays readable and the screen pans sideways. On a
  // touch screen the text is never smaller than READABLE: held upright, the
  // 25 rows fill the height the keyboard leaves and the screen pans
  // sideways, and the page suggests turning the phone; held sideways, all
  // of the screen fits where it can at that size, the letters spaced until
  // the columns fill the width too. Wherever the screen is larger than its
  // box, the box pans with the cursor.
  function resize() {
    term.options.letterSpacing = 0;
    const tall = upright();
    let size = fittingSize(touch && tall);
    if ((touch || tall) && size < READABLE) size = READABLE;
    term.options.fontSize = size;
    if (term.cols !== COLS || term.rows !== ROWS) term.resize(COLS, ROWS);
    const room = fit.proposeDimensions();
    const wide = !room || room.cols < COLS;
    const high = !room || room.rows < ROWS;
    if (touch && !wide) widenColumns();
    box.classList.toggle("pans", wide || high);
    const suggest = wide && tall;
    turn.textContent = suggest
      ? (touch ? "Turn the phone sideways to see all 80 columns." : "Widen the window to see all 80 columns.")
      : "";
    turn.hidden = !suggest;
    follow();
  }

  // The letter spacing (px, in tenths) that widens the columns to the box,
  // at most a third of a letter.
  function widenColumns() {
    const screen = box.querySelector(".xterm-screen");
    if (!screen) return;
    const letter = screen.clientWidth / COLS;
    for (let tenths = 1; tenths <= (letter / 3) * 10; ++tenths) {
      term.options.letterSpacing = tenths / 10;
      const room = fit.proposeDimensions();
      if (!room || room.cols < COLS) {
        term.options.letterSpacing = (tenths - 1) / 10;
        return;
      }
    }
  }

  // Where the screen is larger than its box, the box scrolls to keep the
  // cursor (and a few columns and rows around it) in view.
  function follow() {
    const screen = box.querySelector(".xterm-screen");
    if (!screen) return;
    const cellWidth = screen.clientWidth / COLS;
    const cellHeight = screen.clientHeight / ROWS;
    const cursor = term.buffer.active;
    const x = screen.offsetLeft + cursor.cursorX * cellWidth;
    const y = screen.offsetTop + cursor.cursorY * cellHeight;
    box.scrollLeft = keepInView(box.scrollLeft, box.clientWidth, x, cellWidth, MARGIN_COLS);
    box.scrollTop = keepInView(box.scrollTop, box.clientHeight, y, cellHeight, MARGIN_ROWS);
  }

  function keepInView(scroll, span, at, cell, margin) {
    const room = Math.min(margin * cell, span / 2 - cell);
    if (at - room < scroll) return Math.max(0, at - room);
    if (at + cell + room > scroll + span) return at + cell + room - span;
    return scroll;
  }

  // Refitted whenever the terminal's box changes size: a window resized, a
  // phone turned, its keyboard raised or lowered.
  let boxSize = "";
  new ResizeObserver(function () {
    const now = box.clientWidth + "x" + box.clientHeight;
    if (now !== boxSize) {
      boxSize = now;
      resize();
    }
  }).observe(box);
  // Turned, a phone may keep the box's size (the keyboard raised both
  // ways): the screen's orientation decides as well.
  if (screen.orientation) screen.orientation.addEventListener("change", resize);
  term.onCursorMove(follow);
  resize();

  // "tap to type" until the terminal has the keyboard; tapping it (or the
  // screen) gives the terminal the keyboard, on a phone its own.
  let connected = false;
  function showTap() {
    tap.hidden = !connected || document.activeElement === term.textarea;
  }
  term.textarea.addEventListener("focus", showTap);
  term.textarea.addEventListener("blur", showTap);
  tap.addEventListener("click", function () { term.focus(); });
  box.addEventListener("click", function () { term.focus(); });

  function show(text, className) {
    state.textContent = text;
    status.className = className;
    again.hidden = className !== "disconnected";
    connected = className === "connected";
    showTap();
  }

  // The board's name, from the host's texts, as the title and the heading
  // (the page itself is the same for every board). Asked again at each
  // session, so that a renamed board shows its new name.
  function showBoardName() {
    fetch("board.json", { cache: "no-store" })
      .then(function (answer) { return answer.ok ? answer.json() : null; })
      .then(function (board) {
        if (!board || typeof board.name !== "string" || board.name === "") return;
        document.title = board.name;
        heading.textContent = board.name;
      })
      .catch(function () {});
  }

  const encoder = new TextEncoder();
  let socket = null;
  // The tries since the host last answered, and the timer of the next one.
  let tries = 0;
  let timer = null;
  // What the host said as the last session closed, kept on the status line
  // while the page tries again.
  let lastWords = '';

  function send(data) {
    if (socket === null || socket.readyState !== WebSocket.OPEN) return;
    const bytes = encoder.encode(data);
    for (let at = 0; at < bytes.length; at += PIECE) socket.send(bytes.subarray(at, at + PIECE));
  }

  // A new session. The screen keeps what the last one left on it (why it
  // ended) until the new one opens. A session the host closed because it is
  // going away (1001: shutting down), or one cut off without a close (1006),
  // and a try that the host does not answer are followed by another try
  // after a growing wait, counted down on the status line; after any other
  // close (a log-off) the page waits for "connect again".
  function connect() {
    clearTimeout(timer);
    timer = null;
    show("connecting", "connecting");
    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    const ws = new WebSocket(scheme + location.host + "/session");
    ws.binaryType = "arraybuffer";
    let opened = false;
    ws.onopen = function () {
      opened = true;
      tries = 0;
      lastWords = '';
      term.reset();
      showBoardName();
      show("connected", "connected");
      if (!touch) term.focus();
    };
    ws.onmessage = function (event) {
      if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
      else term.write(event.data);
    };
    ws.onclose = function(event) {
      if (socket !== ws) return;
      socket = null;
      if (opened) {
        lastWords = event.reason;
        if (event.code !== 1001 && event.code !== 1006) {
          show(lastWords ? 'disconnected: ' + lastWords : 'disconnected', 'disconnected');
          return;
        }
      }
      retry(WAITS[Math.min(tries++, WAITS.length - 1)]);
    };
    socket = ws;
  }

  function retry(seconds) {
    const why = lastWords || 'The host does not answer.';
    show('disconnected: ' + why + ' Trying again in ' + seconds + ' s.', 'disconnected');
    timer = setTimeout(seconds > 1 ? function () { retry(seconds - 1); } : connect, 1000);
  }

  term.onData(send);

  for (const button of document.querySelectorAll("#keys button")) {
    // The key bar does not take the keyboard from the terminal.
    button.addEventListener("mousedown", function (event) { event.preventDefault(); });
    button.addEventListener("click", function () { send(KEYS[button.dataset.key]); });
  }

  again.addEventListener('click', function() {
    lastWords = '';
    if (socket === null) connect();
  });

  connect();
})();
