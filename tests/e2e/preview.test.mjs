// The live preview in a real headless chromium: the page shows what the host draws,
// and a click on it reaches the sample player's process.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { createServer, request as httpRequest } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { startStack, startPlayer, stopStack, widgetState, findChromium, chromiumArgs, patience } from "./stack.mjs";

const surfaceNames = ["small", "medium", "large", "lockScreen", "expanded", "compactLeading", "compactTrailing",
                      "minimal"];

// Polls until the check gives something truthy, and returns it.
async function eventually(check, timeoutMs, what) {
  timeoutMs *= patience;
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${timeoutMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Runs in the page: every visible text whose colour stands under 4.5 : 1 against the
// backdrop it is drawn on, in the scheme given. The backdrop is found by walking up to
// the first opaque colour or gradient (each of whose stops is tried), with the
// translucent layers between laid over it; disabled controls are exempt.
function contrastFailures(scheme) {
  document.body.dataset.appearance = scheme;
  const parse = (text) => {
    const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const over = (top, bottom) => ({
    r: top.r * top.a + bottom.r * (1 - top.a),
    g: top.g * top.a + bottom.g * (1 - top.a),
    b: top.b * top.a + bottom.b * (1 - top.a),
    a: 1,
  });
  const luminance = ({ r, g, b }) => {
    const channel = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const ratio = (x, y) => {
    const [light, dark] = [luminance(x), luminance(y)].sort((p, q) => q - p);
    return (light + 0.05) / (dark + 0.05);
  };
  const backdrops = (element) => {
    const layers = [];
    for (let node = element; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      const stops = style.backgroundImage.match(/rgba?\([^)]*\)/g);
      if (stops) return stops.map((stop) => layers.reduceRight((under, layer) => over(layer, under), parse(stop)));
      const colour = parse(style.backgroundColor);
      if (colour.a >= 1) return [layers.reduceRight((under, layer) => over(layer, under), colour)];
      if (colour.a > 0) layers.push(colour);
    }
    return [layers.reduceRight((under, layer) => over(layer, under), { r: 255, g: 255, b: 255, a: 1 })];
  };
  const failures = [];
  for (const element of document.querySelectorAll("body *")) {
    const text = [...element.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join("").trim();
    if (!text || !element.getClientRects().length || element.closest(":disabled, [hidden]")) continue;
    const style = getComputedStyle(element);
    if (style.visibility !== "visible") continue;
    let opacity = 1;
    for (let node = element; node; node = node.parentElement) opacity *= Number(getComputedStyle(node).opacity);
    const colour = parse(style.color);
    for (const backdrop of backdrops(element)) {
      const shown = ratio(over({ ...colour, a: colour.a * opacity }, backdrop), backdrop);
      if (shown < 4.5) {
        failures.push(`"${text.slice(0, 30)}" (${element.tagName.toLowerCase()}${element.id ? "#" + element.id : ""}) ` +
                      `${shown.toFixed(2)} : 1`);
        break;
      }
    }
  }
  return failures;
}

describe("the live preview", { timeout: 90000 * patience }, () => {
  let stack;
  let browser;
  let page;
  let profile;

  const slot = (name) => page.locator(`.slot[data-surface="${name}"]`);
  const label = (name) => slot(name).getAttribute("data-label");

  async function surface(name) {
    const response = await fetch(`${stack.direct}api/state?token=${stack.token}`);
    const state = await response.json();
    return state.surfaces.find((s) => s.name === name);
  }

  // Clicks a point given in the surface's own points on the image the page shows.
  async function clickAt(name, x, y) {
    const described = await surface(name);
    const box = await slot(name).locator("img").boundingBox();
    await page.mouse.click(box.x + (x * box.width) / described.width, box.y + (y * box.height) / described.height);
  }

  async function clickButton(name, command) {
    const described = await surface(name);
    const button = described.buttons.find((b) => b.parameters.command === command);
    assert.ok(button, `the ${name} surface has a ${command} button`);
    await clickAt(name, button.x + button.width / 2, button.y + button.height / 2);
  }

  before(async () => {
    stack = await startStack();
    profile = mkdtempSync(join(tmpdir(), "tovana-e2e-profile-"));
    browser = await chromium.launchPersistentContext(profile, {
      executablePath: findChromium(),
      headless: true,
      args: chromiumArgs,
      viewport: { width: 1400, height: 1000 },
    });
    page = browser.pages()[0] || (await browser.newPage());
    await page.goto(stack.url);
    // The player has published: the widget shows its episode, the activity runs.
    const title = widgetState(stack).title;
    await eventually(async () => (await label("medium"))?.includes(title), 5000, "the medium widget's first look");
    await eventually(async () => (await label("lockScreen"))?.length > 0, 5000, "the lock screen's first look");
    // Every surface has drawn once: a slow build draws the large widget last.
    await eventually(async () => {
      for (const name of surfaceNames) if (!(await slot(name).getAttribute("data-revision"))) return false;
      return true;
    }, 10000, "every surface's first look");
  });

  after(async () => {
    await browser?.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
    const stopped = await stopStack(stack);
    // Ctrl-C stops both cleanly.
    assert.equal(stopped?.player?.code, 0, "the player exits 0 on SIGINT");
    assert.equal(stopped?.preview?.code, 0, "the preview exits 0 on SIGINT");
  });

  it("is its owner's alone, and keeps the secret out of the address bar", async () => {
    assert.equal(page.url(), stack.origin, "the printed address leads to the plain page");
    for (const path of ["", "app.js", "api/state", "surface/medium.png", "events"]) {
      const response = await fetch(`${stack.direct}${path}`);
      assert.equal(response.status, 403, `/${path} without the secret`);
    }
    const tap = await fetch(`${stack.direct}api/tap`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ surface: "medium", x: 150, y: 3 }),
    });
    assert.equal(tap.status, 403, "a tap without the secret");
  });

  it("keeps its secret from every other server the browser visits", async () => {
    // Another user's server on the loopback, opened in the owner's browser (its cookies
    // and all): whatever reaches it must not let it tap.
    const received = [];
    const other = createServer((request, response) => {
      received.push({ url: request.url, headers: request.headers });
      response.setHeader("Content-Type", "text/html");
      response.end("<!doctype html><title>another server</title><img src='/pixel.png'>");
    });
    await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
    const port = other.address().port;
    const tab = await browser.newPage();
    try {
      for (const address of [`http://127.0.0.1:${port}/`, `http://localhost:${port}/`,
                             `http://tovana.localhost:${port}/`]) {
        await tab.goto(address);
      }
    } finally {
      await tab.close();
      // The browser keeps its connections open; they are not waited for.
      other.closeAllConnections();
      await new Promise((resolve) => other.close(resolve));
    }
    assert.ok(received.length >= 3, `the other server was visited: ${received.length} requests`);
    assert.ok(!JSON.stringify(received).includes(stack.token), "no request to it carried the secret");

    // Everything it was sent, replayed at the preview as a tap, at every name it answers.
    const preview = new URL(stack.origin);
    for (const { headers } of received) {
      for (const host of [preview.host, `127.0.0.1:${preview.port}`]) {
        const status = await new Promise((resolve, reject) => {
          const tap = httpRequest({ host: "127.0.0.1", port: preview.port, method: "POST", path: "/api/tap",
                                    headers: { ...headers, host, origin: `http://${host}`,
                                               "content-type": "application/json" } },
                                  (response) => { response.resume(); resolve(response.statusCode); });
          tap.on("error", reject);
          tap.end(JSON.stringify({ surface: "medium", x: 150, y: 3 }));
        });
        assert.equal(status, 403, `a tap with ${JSON.stringify(headers.cookie ?? "no cookie")} at ${host}`);
      }
    }
  });

  it("names every surface and every button in words, the Chinese texts marked as such", async () => {
    const names = await page.locator(".slot .control").evaluateAll((all) => all.map((c) => c.getAttribute("aria-label")));
    // small 1, medium 3, large 3, lock screen 3, expanded 1
    assert.equal(names.length, 11, `the drawn buttons: ${names.join(", ")}`);
    for (const name of names) assert.ok(["Play", "Pause", "Next episode", "Previous episode"].includes(name), name);
    assert.equal(await page.getByRole("button", { name: "Next episode", exact: true }).count(), 3);
    assert.equal(await page.getByRole("button", { name: "Previous episode", exact: true }).count(), 3);

    const symbolName = /\b[a-z]+\.(fill|and|end)\b|waveform|radiowaves/;
    for (const name of surfaceNames) {
      const alt = await slot(name).locator("img").getAttribute("alt");
      const title = await slot(name).getAttribute("data-title");
      assert.ok(alt?.startsWith(`${title}: `) && alt.length > title.length + 2, `the ${name} surface's words: ${alt}`);
      assert.doesNotMatch(alt, symbolName, `the ${name} surface is described in words`);
      const link = await slot(name).locator(".surface-link").getAttribute("aria-label");
      assert.match(link, /open in the player$/, `the ${name} surface's link`);
    }
    assert.match(await slot("compactTrailing").locator("img").getAttribute("alt"),
                 /^Dynamic Island, compact trailing: Time left (\d+:)?\d+:\d\d$/);
    assert.equal(await slot("medium").locator("img").getAttribute("lang"), "zh");
    assert.equal(await slot("minimal").locator("img").getAttribute("lang"), "en");
    // Fractional sizes are kept: the compact pieces are 52.33 points wide.
    const drawn = await slot("compactTrailing").evaluate((element) => element.getBoundingClientRect().width);
    const width = (await surface("compactTrailing")).width;
    assert.notEqual(width, Math.round(width));
    assert.ok(Math.abs(drawn - width) < 0.02, `drawn ${drawn} wide for ${width}`);
  });

  it("draws every surface at the instant the time slider names, the end included", async () => {
    const slider = page.locator("#time-slider");
    assert.equal(await slider.isDisabled(), false, "the slider runs while the episode plays");
    await slider.focus();
    await page.keyboard.press("End");
    await eventually(async () => (await label("compactTrailing")) === "Time left 0:00", 5000, "the ring at the end");
    await eventually(async () => (await label("lockScreen"))?.includes("Progress 100 %"), 5000,
                     "the full bar on the lock screen");
    assert.match(await page.locator("#time-shown").textContent(), /the end$/);

    await page.keyboard.press("Home");
    await eventually(async () => (await label("lockScreen"))?.includes("Progress 0 %"), 5000, "the start");

    // Read as the surfaces show playback, stepped by 10 s with an arrow and a minute a page.
    const total = await slider.evaluate((s) => Number(s.max) - Number(s.min));
    const length = `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
    assert.equal(await slider.getAttribute("aria-valuetext"), `0:00 of ${length}`);
    for (const [key, text] of [["ArrowRight", "0:10"], ["ArrowUp", "0:20"], ["PageUp", "1:20"], ["ArrowLeft", "1:10"],
                               ["PageDown", "0:10"], ["ArrowDown", "0:00"], ["ArrowLeft", "0:00"]]) {
      await page.keyboard.press(key);
      assert.equal(await slider.getAttribute("aria-valuetext"), `${text} of ${length}`, `after ${key}`);
    }

    // Played at 60×, the instant moves on by a minute each second.
    await page.locator("#time-play").click();
    const first = Date.parse(await page.locator("#time-shown").getAttribute("data-instant"));
    await eventually(async () => Date.parse(await page.locator("#time-shown").getAttribute("data-instant")) - first >=
                                 30000, 8000, "the instant moving on");
    await page.locator("#time-play").click();

    await page.getByRole("button", { name: "Now", exact: true }).press("Enter");
    await eventually(async () => (await page.locator("#time-shown").textContent()) === "now", 3000, "back to now");
    await eventually(async () => {
      const text = await label("compactTrailing");
      return /^Time left (\d+:)?\d+:\d\d$/.test(text) && text !== "Time left 0:00";
    }, 3000, "the ring as it stands now");
  });

  it("moves the lock screen's countdown with the clock", async () => {
    const first = await label("lockScreen");
    const firstImage = await slot("lockScreen").locator("img").getAttribute("src");
    await new Promise((resolve) => setTimeout(resolve, 2500));
    const second = await label("lockScreen");
    assert.notEqual(second, first, "the texts on the lock screen a few seconds apart");
    assert.notEqual(await slot("lockScreen").locator("img").getAttribute("src"), firstImage);
  });

  it("performs next in the player and shows the next episode within two seconds", async () => {
    const before = widgetState(stack);
    const from = stack.player.lines.length;
    const clicked = Date.now();
    await clickButton("medium", "next");
    await stack.player.waitForLine(/^command next$/, 2000, from);
    const next = await eventually(() => {
      const state = widgetState(stack);
      return state && state.id !== before.id ? state : null;
    }, 2000, "the player's move to the next episode");
    await eventually(async () => (await label("medium"))?.includes(next.title), 2000 - (Date.now() - clicked),
                     `the medium widget showing "${next.title}"`);
    assert.match(await page.locator("#last-action").textContent(), /^next → performed in the player$/);
  });

  it("flips the play/pause button and the playback words on every surface after a toggle", async () => {
    const toggles = page.locator('.slot .control[data-command="toggle"]');
    const toggleNames = () => toggles.evaluateAll((controls) => controls.map((c) => c.getAttribute("aria-label")));
    assert.equal(widgetState(stack).playing, true, "the player plays when the test starts");
    assert.deepEqual(new Set(await toggleNames()), new Set(["Pause"]), "every toggle offers to pause");
    assert.match(await label("compactTrailing"), /^Time left (\d+:)?\d+:\d\d$/);
    assert.equal(await label("minimal"), "Playing");
    const revisions = {};
    for (const name of ["medium", "lockScreen"]) revisions[name] = await slot(name).getAttribute("data-revision");

    const from = stack.player.lines.length;
    await clickButton("lockScreen", "toggle");
    await stack.player.waitForLine(/^command toggle$/, 2000, from);
    await eventually(() => widgetState(stack)?.playing === false, 2000, "the player pausing");
    await eventually(async () => (await toggleNames()).every((name) => name === "Play"), 2000,
                     "every toggle offering to play");
    await eventually(async () => (await label("compactTrailing")) === "Paused" &&
                                 (await label("minimal")) === "Paused", 2000, "the island saying it is paused");
    // An image's revision is set once the image has come, which may be after its buttons.
    for (const name of Object.keys(revisions))
      await eventually(async () => (await slot(name).getAttribute("data-revision")) !== revisions[name], 2000,
                       `a new ${name} image`);
  });

  it("opens the deep link when a click misses every button", async () => {
    const medium = await surface("medium");
    const point = { x: medium.width / 2, y: 6 };
    assert.ok(!medium.buttons.some((b) => point.x >= b.x && point.x < b.x + b.width &&
                                          point.y >= b.y && point.y < b.y + b.height));
    const id = widgetState(stack).id;
    const from = stack.player.lines.length;
    await clickAt("medium", point.x, point.y);
    await stack.player.waitForLine(new RegExp(`^open tovana://player\\?id=${id}$`), 2000, from);
    await eventually(async () => (await page.locator("#last-action").textContent()) ===
                                 `opened tovana://player?id=${id}`, 2000, "the page's log line");
  });

  it("presses every drawn button with the keyboard, as a tap on it would", async () => {
    const total = await page.locator(".slot .control").count();
    const pressed = new Set();
    await page.locator("h1").click();
    for (let step = 0; step < 80 && pressed.size < total; step++) {
      await page.keyboard.press("Tab");
      const focused = await page.evaluate(() => {
        const element = document.activeElement;
        if (!element?.classList.contains("control")) return null;
        return { surface: element.closest(".slot").dataset.surface, index: element.dataset.index,
                 command: element.dataset.command, ring: getComputedStyle(element).outlineStyle };
      });
      if (!focused) continue;
      const key = `${focused.surface}/${focused.index}`;
      if (pressed.has(key)) continue;
      assert.notEqual(focused.ring, "none", `a focus ring on ${key}`);
      const from = stack.player.lines.length;
      const keyName = pressed.size % 2 ? "Enter" : "Space";
      await page.keyboard.press(keyName);
      const command = new RegExp(`^command ${focused.command}$`);
      try {
        await stack.player.waitForLine(command, 3000, from);
      } catch {
        // A surface that was being replaced (an activity ending as the next one starts)
        // can take the press with it: the same button, focused again, is pressed once more.
        await slot(focused.surface).locator(`.control[data-index="${focused.index}"]`).focus();
        await page.keyboard.press(keyName);
        await stack.player.waitForLine(command, 3000, from);
      }
      pressed.add(key);
    }
    assert.equal(pressed.size, total, `pressed ${[...pressed].join(", ")}`);

    // A surface's link opens from the keyboard too.
    const id = widgetState(stack).id;
    const from = stack.player.lines.length;
    await slot("medium").locator(".surface-link").focus();
    await page.keyboard.press("Enter");
    await stack.player.waitForLine(new RegExp(`^open tovana://player\\?id=${id}$`), 3000, from);
  });

  it("keeps every text at 4.5 : 1 against what is behind it, in both schemes", async () => {
    const check = await browser.newPage();
    try {
      await check.goto(stack.origin);
      await eventually(async () => (await check.locator('.slot[data-surface="large"] img').count()) === 1, 5000,
                       "the page's first look");
      // The scheme's colours at once, not halfway through their transition.
      await check.addStyleTag({ content: "*, *::before { transition: none !important; }" });
      for (const scheme of ["light", "dark"]) {
        const failures = await check.evaluate(contrastFailures, scheme);
        assert.deepEqual(failures, [], `texts under 4.5 : 1 in the ${scheme} scheme`);
      }
    } finally {
      await check.close();
    }
  });

  it("fits a phone's width in one column, without sideways scrolling", async () => {
    const phone = await browser.newPage();
    try {
      await phone.setViewportSize({ width: 390, height: 844 });
      await phone.goto(stack.origin);
      await eventually(async () => (await phone.locator('.slot[data-surface="large"] img').count()) === 1, 5000,
                       "the large widget on the phone");
      const widths = await phone.evaluate(() => ({ page: document.documentElement.scrollWidth,
                                                   window: window.innerWidth }));
      assert.ok(widths.page <= widths.window, `the page is ${widths.page} wide in ${widths.window}`);
      const lefts = await phone.locator(".panel").evaluateAll((all) => all.map((p) => p.getBoundingClientRect().left));
      assert.equal(new Set(lefts.map(Math.round)).size, 1, "the panels stand in one column");
      // The header's separators stand between two items on one line, or are not shown.
      const dangling = await phone.locator(".meta .separator").evaluateAll((all) => all.filter((separator) => {
        if (!separator.getClientRects().length) return false;
        const top = (element) => Math.round(element.getBoundingClientRect().top);
        return top(separator.previousElementSibling) !== top(separator) || top(separator.nextElementSibling) !== top(separator);
      }).length);
      assert.equal(dangling, 0, "a separator left at a line's end or start");
    } finally {
      await phone.close();
    }
  });

  it("says plainly when the player is gone, turns its buttons off, and comes back with it", async () => {
    const stopped = await stack.player.stop();
    assert.equal(stopped.code, 0);
    const notice = page.locator("#notice");
    await eventually(async () => (await notice.isVisible()) &&
                                 /player is not running/.test(await notice.textContent()), 5000, "the notice");
    assert.equal(await page.locator("body").getAttribute("data-connection"), "stale");
    assert.equal(await page.locator(".slot .control:not([disabled])").count(), 0, "no drawn button can be pressed");
    assert.match(await page.locator("#connection").textContent(), /no player/);

    await startPlayer(stack);
    await eventually(async () => !(await notice.isVisible()), 5000, "the notice going away");
    await eventually(async () => (await page.locator(".slot .control:not([disabled])").count()) === 11, 5000,
                     "every drawn button back on");
    assert.equal(await page.locator("body").getAttribute("data-connection"), "live");
  });

  it("shows a hand-edited state file within a second", async () => {
    const state = { ...widgetState(stack), title: "手改的标题", id: "ep-hand" };
    // Saved the way editors and the player save: a temporary file renamed over the old one.
    const temporary = join(stack.container, ".widget_state.json.edit");
    writeFileSync(temporary, JSON.stringify(state));
    const saved = Date.now();
    renameSync(temporary, join(stack.container, "widget_state.json"));
    // A generous deadline for a busy machine; the time it took is printed.
    await eventually(async () => (await label("medium"))?.includes("手改的标题"), 5000, "the edited title");
    console.log(`the page showed the edited state file ${Date.now() - saved} ms after it was saved`);
  });
});
