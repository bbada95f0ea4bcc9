// Starts the sample player and the live preview the way a person would, each in a
// temporary runtime folder and container of its own, and stops them again.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, chmodSync, rmSync, readFileSync, existsSync, accessSync, constants } from "node:fs";
import { tmpdir } from "node:os";
import { join, delimiter, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

// Sanitized and debug builds draw several times slower: their deadlines are stretched
// by this factor (TOVANA_E2E_PATIENCE, set by the build), the behaviour asked stays.
export const patience = Number(process.env.TOVANA_E2E_PATIENCE) || 1;

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = resolve(here, "..", "..");

// The build's bin folder: given by CTest, else the release build that scripts/setup.sh makes.
export function binDir() {
  return process.env.TOVANA_BIN_DIR || join(sourceDir, "build", "bin");
}

// Debian's chromium, found on PATH; playwright downloads no browser of its own here.
export function findChromium() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const folder of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = join(folder, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

// Flags for a quiet, isolated headless browser: nothing is fetched from the network.
export const chromiumArgs = [
  "--headless",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// A child whose standard output is kept line by line, so a test can wait for a line.
class Child {
  constructor(name, command, args) {
    this.name = name;
    this.lines = [];
    this.errors = "";
    this.waiters = [];
    this.process = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"] });
    this.exited = new Promise((resolveExit) => this.process.on("exit", (code, signal) => resolveExit({ code, signal })));
    let partial = "";
    this.process.stdout.setEncoding("utf8");
    this.process.stdout.on("data", (chunk) => {
      partial += chunk;
      const parts = partial.split("\n");
      partial = parts.pop();
      for (const line of parts) {
        this.lines.push(line);
        for (const waiter of this.waiters.slice()) waiter();
      }
    });
    this.process.stderr.setEncoding("utf8");
    this.process.stderr.on("data", (chunk) => {
      this.errors += chunk;
    });
  }

  // The first line (from `from` on) that matches, waiting up to the time given
  // (stretched by `patience` in slow builds).
  waitForLine(pattern, timeoutMs = 5000, from = 0) {
    timeoutMs *= patience;
    return new Promise((resolveLine, reject) => {
      const check = () => {
        const found = this.lines.slice(from).find((line) => pattern.test(line));
        if (found === undefined) return false;
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== check);
        resolveLine(found);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        reject(new Error(`${this.name} printed no line matching ${pattern} within ${timeoutMs} ms; ` +
                         `it printed ${JSON.stringify(this.lines)} and on stderr ${JSON.stringify(this.errors)}`));
      }, timeoutMs);
      if (!check()) this.waiters.push(check);
    });
  }

  // SIGINT, as Ctrl-C sends it; SIGKILL when it does not stop within the time given.
  async stop(timeoutMs = 5000) {
    if (this.process.exitCode !== null || this.process.signalCode !== null) return this.exited;
    this.process.kill("SIGINT");
    const timer = setTimeout(() => this.process.kill("SIGKILL"), timeoutMs);
    const result = await this.exited;
    clearTimeout(timer);
    return result;
  }
}

export async function startStack() {
  const root = mkdtempSync(join(tmpdir(), "tovana-e2e-"));
  const runtime = join(root, "runtime");
  const container = join(root, "container");
  mkdirSync(runtime, { recursive: true });
  mkdirSync(container, { recursive: true });
  // The transport refuses a runtime folder others can enter.
  chmodSync(runtime, 0o700);

  const bin = binDir();
  const preview = new Child("tovana preview", join(bin, "tovana"),
                            ["preview", "--port", "0", "--runtime-dir", runtime, "--container", container, "--watch"]);
  // url: the printed address, secret included; origin: the plain page, at the preview's
  // own name under localhost, which the browser takes for the loopback; direct: the same
  // server at 127.0.0.1, and token: the secret, for requests made outside the browser
  // (node resolves no name under localhost).
  const stack = { root, runtime, container, preview, player: null, url: null, origin: null, direct: null,
                  token: null };
  try {
    const line = await preview.waitForLine(
      /^preview: http:\/\/preview-[0-9a-f]{32}\.localhost:\d+\/\?token=[0-9a-f]{64}$/, 10000);
    stack.url = line.slice("preview: ".length);
    const printed = new URL(stack.url);
    stack.origin = `${printed.origin}/`;
    stack.direct = `http://127.0.0.1:${printed.port}/`;
    stack.token = printed.searchParams.get("token");
    await startPlayer(stack);
  } catch (error) {
    await stopStack(stack);
    throw error;
  }
  return stack;
}

// Starts the sample player on the stack's container and runtime folder, as its first
// run did (again, after a test stopped it).
export async function startPlayer(stack) {
  stack.player = new Child("tovana-sample-player", join(binDir(), "tovana-sample-player"),
                           ["--container", stack.container, "--runtime-dir", stack.runtime]);
  await stack.player.waitForLine(/^ready /, 10000);
  return stack.player;
}

export async function stopStack(stack) {
  if (!stack) return;
  const results = {};
  if (stack.player) results.player = await stack.player.stop();
  if (stack.preview) results.preview = await stack.preview.stop();
  rmSync(stack.root, { recursive: true, force: true });
  return results;
}

// The widget's state as the player last wrote it.
export function widgetState(stack) {
  const path = join(stack.container, "widget_state.json");
  return existsSync(path) ? JSON.parse(readFileSync(path, "utf8")) : null;
}
