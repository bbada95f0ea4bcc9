// The live preview: shows the widget host's surfaces, offers their buttons as real
// controls over the images, and sends presses back as taps.
//
// The server pushes "changed" (with its version) once per change of what is shown, the
// widget host going away or coming back included, and "tick" each second while
// something on screen moves with the clock, carrying the pictures of what moves. On
// "changed" the page fetches the state once, then the images whose revision changed,
// all in one request; a tick asks for nothing. Each image comes with its description in
// words, which becomes its text alternative.
//
// The time control shows every surface at another instant: the state and the images
// are then asked for with ?at=INSTANT, and the clock's ticks leave them alone.
"use strict";

const surfaces = new Map();    // name -> the server's description of the surface
const loading = new Map();     // name -> the number of the latest image request
const objectURLs = new Map();  // name -> the blob URL the image shows
let refreshing = null;
let refreshAgain = false;
let lastState = null;

// Whether the page hears the server, and whether an app is there to perform taps.
const connection = { server: "connecting", appConnected: false, hostReachable: true };

// The instant shown: null follows the clock; else milliseconds since 1970.
let shownInstant = null;
let playing = null;  // the timer of "play at 60×"
const playSpeed = 60;
const playStepMs = 250;

function slotFor(name) {
  return document.querySelector(`.slot[data-surface="${name}"]`);
}

function instantQuery(prefix) {
  // An ISO 8601 instant in UTC needs no escaping in a query.
  return shownInstant === null ? "" : `${prefix}at=${new Date(shownInstant).toISOString()}`;
}

// ---------------------------------------------------------------------------
// Surfaces, their images and their controls

function parts(slot) {
  let image = slot.querySelector("img");
  if (!image) {
    image = document.createElement("img");
    image.alt = "";
    image.draggable = false;
    // Behind the controls, the whole surface opens its link, as a tap outside a button does.
    const link = document.createElement("button");
    link.type = "button";
    link.className = "surface-link";
    link.addEventListener("click", (event) => openLink(slot.dataset.surface, link, event));
    const controls = document.createElement("div");
    controls.className = "controls";
    slot.replaceChildren(image, link, controls);
  }
  return {
    image,
    link: slot.querySelector(".surface-link"),
    controls: slot.querySelector(".controls"),
  };
}

function showEmpty(slot, text) {
  let empty = slot.querySelector(".empty");
  if (!empty || slot.children.length !== 1) {
    empty = document.createElement("p");
    empty.className = "empty";
    slot.replaceChildren(empty);
  }
  empty.textContent = text;
  slot.style.removeProperty("width");
  slot.style.removeProperty("aspect-ratio");
  slot.dataset.label = "";
  delete slot.dataset.revision;
}

// The surface's size in CSS pixels, fractions kept, scaled down with its column.
function sizeSlot(slot, surface) {
  slot.style.width = `${surface.width}px`;
  slot.style.aspectRatio = `${surface.width} / ${surface.height}`;
}

function percent(part, whole) {
  return `${(part / whole) * 100}%`;
}

function showControls(slot, surface) {
  const { link, controls } = parts(slot);
  const title = slot.dataset.title;
  link.setAttribute("aria-label", surface.link ? `${title}: open in the player` : `${title}: nothing to open`);
  link.dataset.link = surface.link || "";
  const buttons = surface.buttons || [];
  const existing = [...controls.children];
  buttons.forEach((button, index) => {
    let control = existing[index];
    if (!control) {
      control = document.createElement("button");
      control.type = "button";
      control.className = "control";
      control.addEventListener("click", () => press(slot.dataset.surface, Number(control.dataset.index)));
      controls.append(control);
    }
    control.dataset.index = String(index);
    control.dataset.command = button.parameters?.command ?? "";
    control.setAttribute("aria-label", button.name);
    control.title = button.name;
    control.dataset.available = button.available ? "true" : "false";
    control.style.left = percent(button.x, surface.width);
    control.style.top = percent(button.y, surface.height);
    control.style.width = percent(button.width, surface.width);
    control.style.height = percent(button.height, surface.height);
  });
  for (const extra of existing.slice(buttons.length)) extra.remove();
  updateDisabled();
}

// Shows a picture the server sent for a surface, and its words once it is decoded.
async function showPicture(name, number, picture, blob) {
  const slot = slotFor(name);
  const surface = surfaces.get(name);
  // A later picture of the same surface came first.
  if (!slot || !surface || !surface.shown || loading.get(name) !== number) return;
  const url = URL.createObjectURL(blob);
  const { image } = parts(slot);
  sizeSlot(slot, surface);
  image.src = url;
  const old = objectURLs.get(name);
  if (old) URL.revokeObjectURL(old);
  objectURLs.set(name, url);
  // Refused when a later picture took its place first.
  await image.decode().catch(() => {});
  if (loading.get(name) !== number) return;
  // The words of the surface, in the language they are written in.
  const label = picture.label || "";
  image.alt = label ? `${slot.dataset.title}: ${label}` : slot.dataset.title;
  image.lang = surface.lang || "en";
  slot.dataset.label = label;
  slot.dataset.revision = picture.revision;
}

// The number of the latest picture asked for (or pushed) for a surface.
function nextPicture(name) {
  const number = (loading.get(name) || 0) + 1;
  loading.set(name, number);
  return number;
}

// Asks for the pictures of several surfaces at once: one answer, a line of JSON that
// lists them, then their PNG bytes back to back.
async function loadImages(names) {
  names = names.filter((name) => slotFor(name) && surfaces.get(name)?.shown);
  if (!names.length) return;
  const numbers = new Map(names.map((name) => [name, nextPicture(name)]));
  let bytes;
  try {
    const response = await fetch(`/api/surfaces?names=${names.join(",")}${instantQuery("&")}`, { cache: "no-store" });
    if (!response.ok) {
      if (response.status !== 503)
        for (const name of names) if (loading.get(name) === numbers.get(name)) showEmpty(slotFor(name), "Nothing shown");
      return;
    }
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch {
    return;
  }
  const end = bytes.indexOf(10);
  let listed;
  try {
    listed = JSON.parse(new TextDecoder().decode(bytes.subarray(0, end))).surfaces;
  } catch {
    return;
  }
  let offset = end + 1;
  const shown = [];
  for (const picture of listed) {
    const number = numbers.get(picture.name);
    const size = picture.bytes || 0;
    const png = bytes.subarray(offset, offset + size);
    offset += size;
    // A later request for the same surface has overtaken this one.
    if (number === undefined || loading.get(picture.name) !== number) continue;
    if (picture.error) {
      showEmpty(slotFor(picture.name), "Nothing shown");
      continue;
    }
    shown.push(showPicture(picture.name, number, picture, new Blob([png], { type: "image/png" })));
  }
  await Promise.all(shown);
}

// The pictures a tick brings of what moves with the clock.
function showTickPictures(pictures) {
  for (const picture of pictures) {
    const surface = surfaces.get(picture.name);
    if (!surface || !surface.shown || !surface.timerDriven || !slotFor(picture.name)) continue;
    const binary = atob(picture.png);
    const png = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) png[i] = binary.charCodeAt(i);
    showPicture(picture.name, nextPicture(picture.name), picture, new Blob([png], { type: "image/png" }));
  }
}

// ---------------------------------------------------------------------------
// Connection: the page says plainly when the server or the app is gone, greys the
// surfaces and turns the controls off, and comes back by itself.

function updateDisabled() {
  const offline = connection.server !== "live" || !connection.hostReachable;
  for (const control of document.querySelectorAll(".slot .control"))
    control.disabled = offline || !connection.appConnected || control.dataset.available !== "true";
  for (const link of document.querySelectorAll(".slot .surface-link"))
    link.disabled = offline || !connection.appConnected || !link.dataset.link;
}

function showConnection() {
  const status = document.getElementById("connection");
  const notice = document.getElementById("notice");
  let stale = false;
  let text = "";
  if (connection.server === "lost") {
    stale = true;
    text = "The preview server is not answering: what you see is out of date and cannot be pressed. " +
           "The page reconnects by itself.";
    status.textContent = "server gone";
  } else if (connection.server === "refused") {
    stale = true;
    text = "The preview was started again, with a new secret address: open the address it printed " +
           "to go on. What you see here is out of date.";
    status.textContent = "new address";
  } else if (connection.server === "live" && !connection.hostReachable) {
    stale = true;
    text = "The widget host stopped: what you see is out of date and cannot be pressed. " +
           "The page shows the surfaces again as soon as the host is back.";
    status.textContent = "host stopped";
  } else if (connection.server === "live" && !connection.appConnected) {
    stale = true;
    text = "The player is not running: its buttons and links are off until it connects again.";
    status.textContent = "no player";
  } else {
    status.textContent = connection.server;
  }
  status.dataset.state = stale ? "lost" : connection.server;
  document.body.dataset.connection = stale ? "stale" : connection.server;
  notice.hidden = !text;
  notice.textContent = text;
  updateDisabled();
}

// ---------------------------------------------------------------------------
// State

function showState(state) {
  lastState = state;
  document.body.dataset.appearance = state.appearance;
  document.getElementById("device").textContent = `device ${state.device.name}`;
  const apps = state.apps.map((app) => app.name).filter(Boolean);
  document.getElementById("apps").textContent = apps.length ? `app ${apps.join(", ")}` : "no app connected";
  document.getElementById("island").hidden = !state.device.hasDynamicIsland;
  connection.appConnected = apps.length > 0;

  const wanted = [];
  for (const surface of state.surfaces) {
    const before = surfaces.get(surface.name);
    surfaces.set(surface.name, surface);
    const slot = slotFor(surface.name);
    if (!slot) continue;
    if (!surface.shown) {
      const what = slot.dataset.surface.match(/^(small|medium|large)$/) ? "No widget yet" : "No Live Activity";
      showEmpty(slot, what);
      continue;
    }
    showControls(slot, surface);
    const stale = !before || !before.shown || before.revision !== surface.revision || !slot.dataset.revision;
    if (stale || (shownInstant !== null && surface.hasClock)) wanted.push(surface.name);
  }
  loadImages(wanted);

  const log = document.getElementById("log");
  log.replaceChildren(...state.log.slice().reverse().map((line) => {
    const item = document.createElement("li");
    item.textContent = line;
    return item;
  }));
  showTimeControl(state);
  showConnection();
}

// One state request at a time; changes that come meanwhile are picked up by one more.
async function refresh() {
  if (refreshing) {
    refreshAgain = true;
    return refreshing;
  }
  refreshing = (async () => {
    do {
      refreshAgain = false;
      try {
        const response = await fetch(`/api/state${instantQuery("?")}`, { cache: "no-store" });
        if (response.ok) {
          connection.hostReachable = true;
          showState(await response.json());
        } else if (response.status === 503) {
          connection.hostReachable = false;
          showConnection();
        }
      } catch {
        // The event stream says when the server is back.
      }
    } while (refreshAgain);
  })();
  try {
    await refreshing;
  } finally {
    refreshing = null;
  }
}

function onTick(event) {
  showClock();
  // The slider's mark of now follows the clock; nothing else on the page does.
  let tick = {};
  try {
    tick = JSON.parse(event.data);
  } catch {
    // A tick without its time still moves the images.
  }
  if (lastState && typeof tick.time === "number") lastState.now = new Date(tick.time * 1000).toISOString();
  if (shownInstant !== null) {
    if (lastState) showTimeControl(lastState);
    return;
  }
  // The tick brings the pictures of what moves; without them, they are asked for.
  if (Array.isArray(tick.surfaces)) {
    showTickPictures(tick.surfaces);
  } else {
    loadImages([...surfaces].filter(([, surface]) => surface.shown && surface.timerDriven).map(([name]) => name));
  }
  if (lastState) showTimeControl(lastState);
}

// ---------------------------------------------------------------------------
// Taps

async function sendTap(name, point) {
  const output = document.getElementById("last-action");
  try {
    const response = await fetch("/api/tap", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ surface: name, x: point.x, y: point.y }),
    });
    const result = await response.json();
    output.textContent = result.summary || result.error || "nothing happened";
    output.dataset.hit = result.hit || "none";
  } catch {
    output.textContent = "The tap did not reach the preview server; it is not answering.";
    output.dataset.hit = "none";
  }
  // What the tap changed comes as a "changed" event, like any other change.
}

// A control presses the centre of the button it stands for.
function press(name, index) {
  const button = surfaces.get(name)?.buttons?.[index];
  if (!button) return;
  sendTap(name, { x: button.x + button.width / 2, y: button.y + button.height / 2 });
}

function inButton(surface, x, y) {
  return (surface.buttons || []).some((b) => x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height);
}

// A click on the surface taps where it was; from the keyboard, a point clear of every
// button, so that the tap opens the link.
function openLink(name, link, event) {
  const surface = surfaces.get(name);
  if (!surface) return;
  const box = link.getBoundingClientRect();
  if (event.detail > 0 && box.width > 0 && box.height > 0) {
    sendTap(name, {
      x: ((event.clientX - box.left) / box.width) * surface.width,
      y: ((event.clientY - box.top) / box.height) * surface.height,
    });
    return;
  }
  for (let y = 1; y < surface.height; y += 2)
    for (let x = 1; x < surface.width; x += 2)
      if (!inButton(surface, x, y)) return sendTap(name, { x, y });
}

// ---------------------------------------------------------------------------
// The instant shown

function spanOf(state) {
  if (!state?.timeSpan) return null;
  return { start: Date.parse(state.timeSpan.start), end: Date.parse(state.timeSpan.end) };
}

function describeOffset(ms) {
  const seconds = Math.round(Math.abs(ms) / 1000);
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  const text = h > 0 ? `${h}:${String(m).padStart(2, "0")}:${String(s).padStart(2, "0")}` : `${m}:${String(s).padStart(2, "0")}`;
  return ms < 0 ? `${text} ago` : `in ${text}`;
}

// A length of time as a clock shows it: "46:05", "1:02:03".
function clockText(seconds) {
  seconds = Math.max(0, Math.round(seconds));
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = String(seconds % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

// The slider's value in words, as the surfaces show playback: "18:20 of 46:05".
function describeSlider(slider) {
  const start = Number(slider.min);
  slider.setAttribute("aria-valuetext",
                      `${clockText(Number(slider.value) - start)} of ${clockText(Number(slider.max) - start)}`);
}

// Steps the slider by what a key asks: 10 s with the arrows, a minute with Page Up/Down.
const sliderSteps = { ArrowRight: 10, ArrowUp: 10, ArrowLeft: -10, ArrowDown: -10, PageUp: 60, PageDown: -60 };

function showTimeControl(state) {
  const slider = document.getElementById("time-slider");
  const shown = document.getElementById("time-shown");
  const hint = document.getElementById("time-hint");
  const play = document.getElementById("time-play");
  const now = Date.parse(state.now);
  const span = spanOf(state);
  slider.disabled = !span;
  play.disabled = !span;
  if (span) {
    slider.min = String(Math.floor(span.start / 1000));
    slider.max = String(Math.ceil(span.end / 1000));
    document.getElementById("time-now-mark").value = String(Math.round(now / 1000));
    if (document.activeElement !== slider || shownInstant === null)
      slider.value = String(Math.round((shownInstant ?? now) / 1000));
    describeSlider(slider);
    hint.textContent = `From the start of playback (${new Date(span.start).toLocaleTimeString()}) to its end ` +
                       `(${new Date(span.end).toLocaleTimeString()}).`;
  } else {
    hint.textContent = shownInstant === null ? "Nothing on screen moves with the clock."
                                             : "Nothing on screen moves with the clock at this instant.";
  }
  if (shownInstant === null) {
    shown.textContent = "now";
  } else {
    const atEnd = span && shownInstant >= span.end;
    shown.textContent = `${new Date(shownInstant).toLocaleTimeString()} (${describeOffset(shownInstant - now)})` +
                        (atEnd ? ", the end" : "");
  }
  shown.dataset.instant = state.instant;
  document.getElementById("time-now").setAttribute("aria-pressed", shownInstant === null ? "true" : "false");
  play.setAttribute("aria-pressed", playing ? "true" : "false");
  play.textContent = playing ? "Stop" : "Play at 60×";
}

async function showInstant(instant) {
  shownInstant = instant;
  showClock();
  await refresh();
}

function stopPlaying() {
  if (playing) clearTimeout(playing);
  playing = null;
}

function togglePlay() {
  if (playing) {
    stopPlaying();
    if (lastState) showTimeControl(lastState);
    return;
  }
  const span = spanOf(lastState);
  if (!span) return;
  let instant = shownInstant ?? Date.parse(lastState.now);
  if (instant >= span.end) instant = span.start;
  const step = async () => {
    await showInstant(instant);
    // The images of one step are in before the next is asked for.
    await Promise.all([...surfaces.keys()].map((name) => waitForImage(name)));
    if (!playing) return;
    if (instant >= span.end) {
      stopPlaying();
      if (lastState) showTimeControl(lastState);
      return;
    }
    instant = Math.min(span.end, instant + playSpeed * playStepMs);
    playing = setTimeout(step, playStepMs);
  };
  playing = setTimeout(step, 0);
  showTimeControl(lastState);
}

function waitForImage(name) {
  const image = slotFor(name)?.querySelector("img");
  if (!image || image.complete) return Promise.resolve();
  return new Promise((resolve) => image.addEventListener("load", resolve, { once: true }));
}

function setUpTimeControl() {
  const slider = document.getElementById("time-slider");
  slider.addEventListener("input", () => {
    stopPlaying();
    showInstant(Number(slider.value) * 1000);
  });
  slider.addEventListener("keydown", (event) => {
    const step = sliderSteps[event.key];
    if (step === undefined || event.altKey || event.ctrlKey || event.metaKey || slider.disabled) return;
    event.preventDefault();
    const value = Math.min(Number(slider.max), Math.max(Number(slider.min), Number(slider.value) + step));
    slider.value = String(value);
    describeSlider(slider);
    stopPlaying();
    showInstant(value * 1000);
  });
  document.getElementById("time-now").addEventListener("click", () => {
    stopPlaying();
    showInstant(null);
  });
  document.getElementById("time-play").addEventListener("click", togglePlay);
}

// ---------------------------------------------------------------------------

// The lock screen's clock shows the instant the surfaces are drawn for.
function showClock() {
  const now = new Date(shownInstant ?? Date.now());
  document.getElementById("clock-time").textContent =
    now.toLocaleTimeString([], { hour: "numeric", minute: "2-digit" }).replace(/\s?[AP]M$/i, "");
  document.getElementById("clock-date").textContent =
    now.toLocaleDateString([], { weekday: "long", month: "long", day: "numeric" });
}

function connect() {
  const events = new EventSource("/events");
  events.addEventListener("open", () => {
    connection.server = "live";
    showConnection();
    refresh();
  });
  events.addEventListener("error", async () => {
    // The browser tries again by itself, as the stream's retry asks. A preview started
    // again has a secret of its own, which this page does not hold: that is told apart.
    connection.server = "lost";
    showConnection();
    try {
      const probe = await fetch("/api/state", { cache: "no-store" });
      if (probe.status === 403 && connection.server !== "live") {
        connection.server = "refused";
        showConnection();
      }
    } catch {
      // Not answering at all: "lost" says so.
    }
  });
  events.addEventListener("changed", () => refresh());
  events.addEventListener("tick", onTick);
}

showClock();
setInterval(showClock, 30000);
setUpTimeControl();
showConnection();
connect();
