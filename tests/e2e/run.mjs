// Runs the browser tests, or says why they are skipped: exit 77 (CTest's skip code)
// when the browser or playwright-core is missing; the tests' own exit code otherwise.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { findChromium } from "./stack.mjs";

const skipped = 77;
const here = dirname(fileURLToPath(import.meta.url));

if (!findChromium()) {
  console.log("skipped: no chromium on PATH (Debian's chromium package), so the browser tests cannot run");
  process.exit(skipped);
}
if (!existsSync(join(here, "node_modules", "playwright-core"))) {
  console.log("skipped: playwright-core is not installed in tests/e2e (scripts/setup.sh runs npm ci there)");
  process.exit(skipped);
}
const result = spawnSync(process.execPath, ["--test", "--test-concurrency=1", join(here, "preview.test.mjs")],
                         { stdio: "inherit", cwd: here, env: { ...process.env, PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD: "1" } });
process.exit(result.status ?? 1);
