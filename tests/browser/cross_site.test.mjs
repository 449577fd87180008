// Pages of other origins in headless Chromium, with no request to the server intercepted: a page
// served on another loopback port cannot write through the requests a browser sends without a
// preflight, and with its origin allowed it calls the API with CORS while other origins still
// cannot.
import assert from "node:assert/strict";
import http from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { launchBrowser, makeWorkbook, readWorkbook, startServer, tempDir } from "./harness.mjs";

let temp;
let browser;
const pages = [];

// An empty page served on a free loopback port of its own: another origin than the server's.
async function startPageServer() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end("<!doctype html><title>another site</title>");
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  pages.push(server);
  return `http://127.0.0.1:${server.address().port}`;
}

before(async () => {
  temp = tempDir();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const server of pages) server.close();
  temp?.remove();
});

function peopleBook(name) {
  return makeWorkbook(join(temp.dir, name), {
    people: [["id", "name"], [1, "Ada"], [2, "Alan"]],
  });
}

test("a page of another origin cannot write through requests sent without a preflight", async () => {
  const book = peopleBook("no-cors.xlsx");
  const server = await startServer(book);
  try {
    const before = readWorkbook(book);
    const origin = await startPageServer();
    const page = await browser.context.newPage();
    await page.goto(origin + "/");
    const sent = await page.evaluate(async (base) => {
      const writes = [
        ["/api/people", JSON.stringify({ name: "Mallory" })],
        ["/api/sql", JSON.stringify({ query: "UPDATE people SET name = 'Mallory' WHERE id = 2" })],
        ["/graphql", JSON.stringify({ query: '{ create_people(name: "Mallory") { id } }' })],
      ];
      const results = [];
      for (const [path, body] of writes) {
        const r = await fetch(base + path, {
          method: "POST", mode: "no-cors", body, headers: { "Content-Type": "text/plain" },
        });
        results.push(r.type);
      }
      return results;
    }, server.base);
    assert.deepEqual(sent, ["opaque", "opaque", "opaque"]);  // the browser did send them
    assert.deepEqual(readWorkbook(book), before);
    assert.match(server.output(), /refused cross-site request.*origin=http:\/\/127\.0\.0\.1:/);
    await page.close();
  } finally {
    await server.stop();
  }
});

test("an allowed origin calls the API with a preflight; another origin still cannot", async () => {
  const book = peopleBook("cors.xlsx");
  const allowed = await startPageServer();
  const other = await startPageServer();
  const server = await startServer(book, ["-allowed-origins", allowed]);
  try {
    const create = (base) => fetch(base + "/api/people", {
      method: "POST", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ name: "Hedy" }),
    }).then(async (r) => ({ status: r.status, body: await r.json() }),
      (error) => ({ error: String(error) }));

    const page = await browser.context.newPage();
    await page.goto(allowed + "/");
    const reply = await page.evaluate(create, server.base);
    assert.deepEqual(reply, { status: 201, body: { id: 3, name: "Hedy" } });

    const refused = await browser.context.newPage();
    await refused.goto(other + "/");
    const failed = await refused.evaluate(create, server.base);
    assert.match(failed.error ?? "", /TypeError/);
    assert.deepEqual(readWorkbook(book).people.map((row) => row[1]), ["name", "Ada", "Alan", "Hedy"]);
    await page.close();
    await refused.close();
  } finally {
    await server.stop();
  }
});
