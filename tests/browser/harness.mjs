// The browser-test harness shared by the tests of the debug pages: fixture workbooks (made by
// openpyxl, as in the end-to-end tests), the real server started on a free loopback port, and
// headless Debian Chromium driven by playwright-core. The machine has no internet, so every
// request to a package CDN is answered from the npm packages installed beside this file, and
// every other request that leaves the loopback is refused and recorded. A page's tests go in a
// <page>.test.mjs beside the others; run.sh runs them all.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

export const browserDir = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(browserDir, "..", "..");
const python = "/usr/bin/python3";

export function binary() {
  const bin = process.env.GRIDMILL_BIN;
  if (!bin) throw new Error("GRIDMILL_BIN must name the built gridmill binary");
  return bin;
}

// A fresh temporary folder, removed by the returned function.
export function tempDir(prefix = "gridmill-browser-") {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Writes a workbook: sheets maps a sheet name to its rows (arrays of cell values, null for an
// empty cell), in order.
export function makeWorkbook(path, sheets) {
  const script = [
    "import json, sys",
    "from openpyxl import Workbook",
    "book = Workbook()",
    "book.remove(book.active)",
    "for name, rows in json.load(sys.stdin):",
    "    sheet = book.create_sheet(name)",
    "    for row in rows:",
    "        sheet.append(row)",
    "book.save(sys.argv[1])",
  ].join("\n");
  run(python, ["-c", script, path], JSON.stringify(Object.entries(sheets)));
  return path;
}

// Reads a workbook back with openpyxl: a sheet name maps to its rows of cell values.
export function readWorkbook(path) {
  const script = [
    "import json, sys",
    "from openpyxl import load_workbook",
    "book = load_workbook(sys.argv[1])",
    "print(json.dumps({s.title: [[c.value for c in row] for row in s.iter_rows()]",
    "                  for s in book.worksheets}, default=str))",
  ].join("\n");
  const result = spawnSync(python, ["-c", script, path], { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`reading ${path} failed: ${result.stderr || result.error}`);
  return JSON.parse(result.stdout);
}

// Writes the sample workbook that the server publishes by default.
export function makeSampleWorkbook(path) {
  run(python, [join(repoRoot, "scripts", "make_sample.py"), path]);
  return path;
}

function run(command, args, input) {
  const result = spawnSync(command, args, { input, encoding: "utf8" });
  if (result.status !== 0) {
    throw new Error(`${command} ${args.join(" ")} failed: ${result.stderr || result.error}`);
  }
}

async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

function canConnect(port) {
  return new Promise((done) => {
    const socket = net.connect({ host: "127.0.0.1", port });
    socket.once("connect", () => { socket.destroy(); done(true); });
    socket.once("error", () => done(false));
  });
}

// Starts the server on the workbook with the given flags (for example "-debug", "-auth",
// "admin") and waits until it accepts connections. stop() ends it and waits for its exit.
export async function startServer(workbook, args = []) {
  const port = await freePort();
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith("GRIDMILL_")));
  const proc = spawn(binary(), ["-file", workbook, "-host", "127.0.0.1", "-port", String(port), ...args],
    { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  proc.stdout.on("data", (chunk) => { output += chunk; });
  proc.stderr.on("data", (chunk) => { output += chunk; });
  const exited = new Promise((done) => proc.once("exit", (code, signal) => done({ code, signal })));
  let running = true;
  exited.then(() => { running = false; });

  const deadline = Date.now() + 20000;
  while (!(await canConnect(port))) {
    if (!running) throw new Error(`server exited before listening:\n${output}`);
    if (Date.now() > deadline) {
      proc.kill("SIGKILL");
      throw new Error(`server did not start listening:\n${output}`);
    }
    await new Promise((r) => setTimeout(r, 25));
  }

  const base = `http://127.0.0.1:${port}`;
  return {
    base,
    url: (path) => base + path,
    output: () => output,
    fetch: (path, init) => fetch(base + path, init),
    async stop() {
      if (running) {
        proc.kill("SIGTERM");
        const timer = setTimeout(() => proc.kill("SIGKILL"), 15000);
        await exited;
        clearTimeout(timer);
      }
      return exited;
    },
  };
}

// The arguments Chromium runs with: headless, no sandbox (tests may run as root), and nothing
// that would reach for the network on its own.
export const chromiumArgs = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

// Launches Debian's Chromium with a fresh profile folder. close() ends it and removes the folder.
export async function launchBrowser() {
  const profile = tempDir("gridmill-chromium-");
  let context;
  try {
    context = await chromium.launchPersistentContext(profile.dir, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      chromiumSandbox: false,
      args: chromiumArgs,
    });
  } catch (error) {
    profile.remove();
    throw error;
  }
  return {
    context,
    async close() {
      await context.close();
      profile.remove();
    },
  };
}

// The package CDNs the pages may load from, each with how a URL path names a package file:
// /npm/<package>@<version>/<file> and /<package>@<version>/<file>. Scoped names
// (@scope/name) are allowed.
const cdnHosts = {
  "cdn.jsdelivr.net": /^\/npm\/((?:@[^/@]+\/)?[^/@]+)@([^/]+)\/(.+)$/,
  "unpkg.com": /^\/((?:@[^/@]+\/)?[^/@]+)@([^/]+)\/(.+)$/,
};

const contentTypes = {
  ".css": "text/css; charset=utf-8",
  ".js": "application/javascript; charset=utf-8",
  ".mjs": "application/javascript; charset=utf-8",
  ".json": "application/json",
  ".map": "application/json",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

function installedVersion(name) {
  return JSON.parse(readFileSync(join(browserDir, "node_modules", name, "package.json"), "utf8")).version;
}

// The file a CDN URL names, from the installed package; null unless the URL asks for exactly the
// installed version (or a bare major or major.minor that it satisfies).
export function packageFileFor(url) {
  const { hostname, pathname } = new URL(url);
  const pattern = cdnHosts[hostname];
  const match = pattern && decodeURIComponent(pathname).match(pattern);
  if (!match) return null;
  const [, name, wanted, file] = match;
  let version;
  try {
    version = installedVersion(name);
  } catch {
    return null;
  }
  if (version !== wanted && !version.startsWith(`${wanted}.`)) return null;
  const packageDir = join(browserDir, "node_modules", name);
  const path = resolve(packageDir, file);
  if (!path.startsWith(packageDir + "/")) return null;
  return path;
}

// Serves every CDN request of a page or browser context from node_modules (the package must be
// a dependency in package.json); loopback requests go through; everything else is aborted. transform(url, body) may change a served file (to show that the
// browser refuses a file whose integrity hash does not match). Returns the log of what was
// served and what was refused.
export async function interceptCDN(target, { transform } = {}) {
  const log = { served: [], refused: [] };
  await target.route("**/*", async (route) => {
    const url = route.request().url();
    const { hostname } = new URL(url);
    if (hostname === "127.0.0.1" || hostname === "localhost" || hostname === "[::1]") {
      return route.continue();
    }
    const path = packageFileFor(url);
    if (!path) {
      log.refused.push(url);
      return route.abort("blockedbyclient");
    }
    let body = readFileSync(path);
    if (transform) body = transform(url, body);
    log.served.push(url);
    return route.fulfill({
      status: 200,
      body,
      headers: {
        "Content-Type": contentTypes[extname(path)] ?? "application/octet-stream",
        // The pages load these files with crossorigin, as the real CDNs allow.
        "Access-Control-Allow-Origin": "*",
      },
    });
  });
  return log;
}

// Collects the page's uncaught script errors and console errors.
export function watchErrors(page) {
  const errors = { script: [], console: [] };
  page.on("pageerror", (error) => errors.script.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") errors.console.push(message.text());
  });
  return errors;
}
