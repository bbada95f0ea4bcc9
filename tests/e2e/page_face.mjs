// The preview's page open in a real headless chromium, as one face among others for a
// test in another language: it opens the address given and answers one command a line
// on standard input with one JSON line on standard output.
//
//   node page_face.mjs URL
//
//   shows [SURFACE]  what the page shows of the surface now (medium when not named):
//                    {label, alt, revision, empty, notice, connection, buttons, loads,
//                    url}; empty is what the surface's place says when it shows no picture
//                    loads counts the page's loads, so a test can tell that it was
//                    never reloaded; buttons the drawn buttons that can be pressed
//   tap COMMAND [SURFACE]
//                    clicks the drawn button of that command in the page with the
//                    mouse, as a person would: {clicked, action} (the preview's answer
//                    to the tap) or {error}
//   screenshot PATH  the whole page as a PNG: {saved}
//   quit             closes the browser and exits 0
//
// It prints {ready: true, ...} once the page has drawn the medium surface, or
// {error} and exits 1 when it cannot.
import { createInterface } from "node:readline";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { findChromium, chromiumArgs, patience } from "./stack.mjs";

const address = process.argv[2];
const say = (answer) => process.stdout.write(`${JSON.stringify(answer)}\n`);

let browser = null;
let profile = null;
let page = null;
let loads = 0;

async function close() {
  await browser?.close().catch(() => {});
  if (profile) rmSync(profile, { recursive: true, force: true });
}

// What the page shows of one surface, read from the page itself.
function shows(name = "medium") {
  return page.evaluate((surface) => {
    const slot = document.querySelector(`.slot[data-surface="${surface}"]`);
    const notice = document.getElementById("notice");
    return {
      label: slot?.dataset.label ?? null,
      alt: slot?.querySelector("img")?.alt ?? null,
      revision: slot?.dataset.revision ?? null,
      empty: slot?.querySelector(".empty")?.textContent ?? "",
      notice: notice && !notice.hidden ? notice.textContent : "",
      connection: document.body.dataset.connection ?? "",
      buttons: [...(slot?.querySelectorAll(".control:not([disabled])") ?? [])].map((c) => c.dataset.command),
      url: location.href,
    };
  }, name).then((answer) => ({ ...answer, loads }));
}

async function tap(command, name = "medium") {
  const button = page.locator(`.slot[data-surface="${name}"] .control[data-command="${command}"]`);
  if ((await button.count()) !== 1) return { error: `the ${name} surface shows no one ${command} button` };
  const answered = page.waitForResponse((response) => new URL(response.url()).pathname === "/api/tap",
                                        { timeout: 5000 * patience }).catch(() => null);
  // A real click at the button's middle: playwright waits until it can be pressed.
  await button.click({ timeout: 5000 * patience });
  const response = await answered;
  if (!response) return { error: `the click on ${command} sent no tap` };
  return { clicked: command, action: (await response.json()).summary ?? "" };
}

async function perform(line) {
  const [verb, ...rest] = line.trim().split(/\s+/);
  switch (verb) {
    case "shows":
      return shows(rest[0]);
    case "tap":
      return tap(rest[0], rest[1]);
    case "screenshot":
      await page.screenshot({ path: rest[0], fullPage: true });
      return { saved: rest[0] };
    case "quit":
      await close();
      say({ quit: true });
      process.exit(0);
    default:
      return { error: `no command ${JSON.stringify(verb)}` };
  }
}

for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => close().then(() => process.exit(0)));

try {
  if (!address) throw new Error("give the preview's address");
  const executablePath = findChromium();
  if (!executablePath) throw new Error("no chromium on PATH (Debian's chromium package; scripts/setup.sh installs it)");
  profile = mkdtempSync(join(tmpdir(), "tovana-page-face-"));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    args: chromiumArgs,
    viewport: { width: 1400, height: 1000 },
    // Stopped as any other program is, below.
    handleSIGINT: false,
    handleSIGTERM: false,
  });
  page = browser.pages()[0] || (await browser.newPage());
  page.on("load", () => loads++);
  await page.goto(address);
  await page.waitForFunction(() => document.querySelector('.slot[data-surface="medium"]')?.dataset.revision,
                             null, { timeout: 20000 * patience });
  say({ ready: true, ...(await shows()) });
} catch (error) {
  say({ error: String(error?.message ?? error) });
  await close();
  process.exit(1);
}

// One command at a time, in the order they come; the end of input quits.
let queue = Promise.resolve();
const lines = createInterface({ input: process.stdin });
lines.on("line", (line) => {
  queue = queue.then(() => perform(line)).then(say, (error) => say({ error: String(error?.message ?? error) }));
});
lines.on("close", () => queue.then(close).then(() => process.exit(0)));
