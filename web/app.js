// The live preview: shows the widget host's surfaces and sends clicks back as taps.
//
// The server pushes "changed" (with its version) whenever anything shown changes and
// "tick" each second while something on screen moves with the clock. The page then
// fetches the state, and only the images whose revision changed (or, on a tick, the
// ones that move with the clock). Each image comes with the texts drawn on it, which
// become its accessible label.
"use strict";

const surfaces = new Map();    // name -> the server's description of the surface
const loading = new Map();     // name -> the number of the latest image request
const objectURLs = new Map();  // name -> the blob URL the image shows
let refreshing = null;
let refreshAgain = false;

function slotFor(name) {
  return document.querySelector(`.slot[data-surface="${name}"]`);
}

function imageIn(slot) {
  let image = slot.querySelector("img");
  if (!image) {
    image = document.createElement("img");
    image.addEventListener("click", (event) => tap(slot.dataset.surface, image, event));
    image.addEventListener("mousemove", (event) => {
      // A hand over the buttons, an arrow over the rest, which opens the link.
      const button = buttonAt(slot.dataset.surface, image, event);
      image.style.cursor = button ? "pointer" : "alias";
      image.title = button ? describeIntent(button) : (surfaces.get(slot.dataset.surface)?.link || "");
    });
    slot.append(image);
  }
  return image;
}

function showEmpty(slot, text) {
  slot.querySelector("img")?.remove();
  let empty = slot.querySelector(".empty");
  if (!empty) {
    empty = document.createElement("p");
    empty.className = "empty";
    slot.append(empty);
  }
  empty.textContent = text;
  slot.dataset.label = "";
}

async function loadImage(name) {
  const slot = slotFor(name);
  const surface = surfaces.get(name);
  if (!slot || !surface || !surface.shown) return;
  const number = (loading.get(name) || 0) + 1;
  loading.set(name, number);
  let response;
  try {
    response = await fetch(`/surface/${name}.png?revision=${encodeURIComponent(surface.revision)}&at=${Date.now()}`,
                           { cache: "no-store" });
  } catch {
    return;
  }
  // A later request for the same surface has overtaken this one.
  if (loading.get(name) !== number) return;
  if (!response.ok) {
    showEmpty(slot, "Nothing shown");
    return;
  }
  const label = decodeURIComponent(response.headers.get("X-Surface-Label") || "");
  const blob = await response.blob();
  if (loading.get(name) !== number) return;
  const url = URL.createObjectURL(blob);
  const image = imageIn(slot);
  slot.querySelector(".empty")?.remove();
  image.width = surface.width;
  image.height = surface.height;
  await new Promise((resolve) => {
    image.onload = image.onerror = resolve;
    image.src = url;
  });
  const old = objectURLs.get(name);
  if (old) URL.revokeObjectURL(old);
  objectURLs.set(name, url);
  image.alt = `${slot.dataset.title}: ${label}`;
  slot.dataset.label = label;
  slot.dataset.revision = surface.revision;
}

function showState(state) {
  document.body.dataset.appearance = state.appearance;
  document.getElementById("device").textContent = `device ${state.device.name}`;
  const apps = state.apps.map((app) => app.name).filter(Boolean);
  document.getElementById("apps").textContent = apps.length ? `app ${apps.join(", ")}` : "no app connected";
  document.getElementById("island").hidden = !state.device.hasDynamicIsland;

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
    if (!before || !before.shown || before.revision !== surface.revision || !slot.querySelector("img"))
      loadImage(surface.name);
  }

  const log = document.getElementById("log");
  log.replaceChildren(...state.log.slice().reverse().map((line) => {
    const item = document.createElement("li");
    item.textContent = line;
    return item;
  }));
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
        const response = await fetch("/api/state", { cache: "no-store" });
        if (response.ok) showState(await response.json());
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

function onTick() {
  for (const [name, surface] of surfaces)
    if (surface.shown && surface.timerDriven) loadImage(name);
  showClock();
}

// Points on the surface, whatever size the image is shown at.
function pointOn(surface, image, event) {
  const box = image.getBoundingClientRect();
  return {
    x: ((event.clientX - box.left) / box.width) * surface.width,
    y: ((event.clientY - box.top) / box.height) * surface.height,
  };
}

function buttonAt(name, image, event) {
  const surface = surfaces.get(name);
  if (!surface || !surface.buttons) return null;
  const { x, y } = pointOn(surface, image, event);
  // The last one listed is the front-most.
  return surface.buttons.findLast((b) => x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) || null;
}

function describeIntent(button) {
  const values = Object.values(button.parameters || {}).join(" ");
  return values || button.intentType;
}

async function tap(name, image, event) {
  const surface = surfaces.get(name);
  if (!surface) return;
  const { x, y } = pointOn(surface, image, event);
  const output = document.getElementById("last-action");
  try {
    const response = await fetch("/api/tap", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ surface: name, x, y }),
    });
    const result = await response.json();
    output.textContent = result.summary || result.error || "nothing happened";
    output.dataset.hit = result.hit || "none";
  } catch (error) {
    output.textContent = `the tap did not reach the host: ${error}`;
  }
  refresh();
}

function showClock() {
  const now = new Date();
  document.getElementById("clock-time").textContent =
    now.toLocaleTimeString([], { hour: "numeric", minute: "2-digit" }).replace(/\s?[AP]M$/i, "");
  document.getElementById("clock-date").textContent =
    now.toLocaleDateString([], { weekday: "long", month: "long", day: "numeric" });
}

function connect() {
  const status = document.getElementById("connection");
  const events = new EventSource("/events");
  events.addEventListener("open", () => {
    status.dataset.state = "live";
    status.textContent = "live";
    refresh();
  });
  events.addEventListener("error", () => {
    status.dataset.state = "lost";
    status.textContent = "reconnecting";
  });
  events.addEventListener("changed", () => refresh());
  events.addEventListener("tick", onTick);
}

showClock();
setInterval(showClock, 30000);
connect();
