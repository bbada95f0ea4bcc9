// The live preview in a real headless chromium: the page shows what the host draws,
// and a click on it reaches the sample player's process.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { startStack, stopStack, widgetState, findChromium, chromiumArgs } from "./stack.mjs";

// Polls until the check gives something truthy, and returns it.
async function eventually(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${timeoutMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

describe("the live preview", { timeout: 90000 }, () => {
  let stack;
  let browser;
  let page;
  let profile;

  const slot = (name) => page.locator(`.slot[data-surface="${name}"]`);
  const label = (name) => slot(name).getAttribute("data-label");

  async function surface(name) {
    const response = await fetch(`${stack.origin}api/state?token=${stack.token}`);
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
      const response = await fetch(`${stack.origin}${path}`);
      assert.equal(response.status, 403, `/${path} without the secret`);
    }
    const tap = await fetch(`${stack.origin}api/tap`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ surface: "medium", x: 150, y: 3 }),
    });
    assert.equal(tap.status, 403, "a tap without the secret");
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

  it("flips the play/pause glyph on every surface after a toggle", async () => {
    const names = ["small", "medium", "large", "lockScreen", "expanded", "compactLeading", "compactTrailing",
                   "minimal"];
    const playing = [];
    for (const name of names) if ((await label(name))?.includes("pause.fill")) playing.push(name);
    assert.ok(playing.includes("medium") && playing.includes("lockScreen"),
              `the pause glyph shows while playing (on ${playing.join(", ")})`);
    const revisions = Object.fromEntries(
      await Promise.all(playing.map(async (name) => [name, await slot(name).getAttribute("data-revision")])));

    const from = stack.player.lines.length;
    await clickButton("lockScreen", "toggle");
    await stack.player.waitForLine(/^command toggle$/, 2000, from);
    await eventually(() => widgetState(stack)?.playing === false, 2000, "the player pausing");
    for (const name of playing) {
      await eventually(async () => {
        const text = await label(name);
        return text?.includes("play.fill") && !text.includes("pause.fill");
      }, 2000, `the play glyph on the ${name} surface`);
      assert.notEqual(await slot(name).getAttribute("data-revision"), revisions[name], `a new ${name} image`);
    }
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
});
