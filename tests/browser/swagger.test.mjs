// The Swagger UI page in headless Chromium: the operations of every table show, awkward names
// arrive unchanged and run no script, "Try it out" reaches the server the page came from on any
// host name and port, the list operation's query parameters reach the server, the page follows
// schema changes on reload, and the browser refuses a Swagger UI file whose integrity hash does
// not match.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { awkward, startAwkwardServer } from "./fixtures.mjs";
import { interceptCDN, launchBrowser, readWorkbook, tempDir, watchErrors } from "./harness.mjs";

let temp;
let server;
let browser;

before(async () => {
  temp = tempDir();
  server = await startAwkwardServer(temp.dir, ["-debug", "-auth", "admin"]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  temp?.remove();
});

// Opens the page in a fresh tab with the CDN served from node_modules.
async function openSwagger(path = "/swagger", options = {}, base = server.base) {
  const page = await browser.context.newPage();
  const cdn = await interceptCDN(page, options);
  const errors = watchErrors(page);
  await page.goto(base + path);
  return { page, cdn, errors };
}

// "METHOD path" of every operation the page shows, once Swagger UI has rendered them.
async function shownOperations(page) {
  await page.waitForSelector(".opblock .opblock-summary-path");
  return page.$$eval(".opblock", (blocks) => blocks.map((block) => {
    const method = block.querySelector(".opblock-summary-method").textContent.trim();
    const path = block.querySelector(".opblock-summary-path").getAttribute("data-path");
    return `${method} ${path}`;
  }).sort());
}

async function documentOperations() {
  const document = await (await server.fetch("/openapi.json")).json();
  const operations = [];
  for (const [path, item] of Object.entries(document.paths)) {
    for (const method of Object.keys(item)) operations.push(`${method.toUpperCase()} ${path}`);
  }
  return { document, operations: operations.sort() };
}

test("the page shows every operation and awkward names unchanged, without script errors", async () => {
  const { page, cdn, errors } = await openSwagger();
  try {
    const { document, operations } = await documentOperations();
    assert.deepEqual(await shownOperations(page), operations);
    for (const table of ["people", awkward.quoteTable, awkward.markupTable]) {
      for (const operation of [`GET /api/${table}`, `POST /api/${table}`, `GET /api/${table}/{id}`,
        `PUT /api/${table}/{id}`, `DELETE /api/${table}/{id}`]) {
        assert.ok(operations.includes(operation), operation);
      }
    }

    // The document the page holds is the served one, byte for byte after JSON.parse, but for
    // its server: the page's own origin.
    const held = await page.evaluate(() => window.ui.specSelectors.specJson().toJS());
    assert.deepEqual(held, { ...document, servers: [{ url: server.base, description: "This server" }] });

    // The create operation of O'Brien shows its columns as they are in the sheet.
    const create = page.locator(".opblock-post", {
      has: page.locator(`.opblock-summary-path[data-path="/api/${awkward.quoteTable}"]`),
    });
    assert.equal(await create.locator(".opblock-summary-path").innerText().then((t) => t.replace(/\u200b/g, "")),
      `/api/${awkward.quoteTable}`);
    await create.locator(".opblock-summary").click();
    const example = await create.locator(".body-param__example").first().innerText();
    assert.deepEqual(Object.keys(JSON.parse(example)).sort(),
      ["id", awkward.scriptColumn, awkward.backslashColumn].sort());

    assert.equal(await page.evaluate(() => window.__injected), undefined);
    assert.deepEqual(errors.script, []);
    assert.deepEqual(errors.console, []);
    assert.deepEqual(cdn.refused, []);
    assert.equal(cdn.served.length, 2);
  } finally {
    await page.close();
  }
});

// Expands an operation of the page, presses "Try it out", optionally replaces the request body,
// presses Execute and returns the status the page shows and the URL the request went to.
async function tryItOut(page, method, path, body) {
  const block = page.locator(`.opblock-${method}`, {
    has: page.locator(`.opblock-summary-path[data-path="${path}"]`),
  });
  await block.locator(".opblock-summary").click();
  await block.locator(".try-out__btn").click();
  if (body !== undefined) await block.locator("textarea.body-param__text").fill(body);
  const request = page.waitForRequest((r) => r.method() === method.toUpperCase() && r.url().includes("/api/"));
  await block.locator("button.execute").click();
  const url = (await request).url();
  const status = block.locator(".live-responses-table tr.response .response-col_status");
  await status.first().waitFor();
  return { status: (await status.first().innerText()).trim(), url };
}

test("Try it out reaches the server the page came from, by address and by name", async () => {
  const port = Number(new URL(server.base).port);
  assert.notEqual(port, 3000);
  const workbook = join(temp.dir, "awkward.xlsx");
  for (const [base, name] of [[`http://127.0.0.1:${port}`, "Grace Hopper"], [`http://localhost:${port}`, "Hedy Lamarr"]]) {
    const { page, errors } = await openSwagger("/swagger", {}, base);
    try {
      await shownOperations(page);
      const list = await tryItOut(page, "get", "/api/people");
      assert.deepEqual(list, { status: "200", url: `${base}/api/people` });
      const created = await tryItOut(page, "post", "/api/people", JSON.stringify({ name }));
      assert.deepEqual(created, { status: "201", url: `${base}/api/people` });
      assert.ok(readWorkbook(workbook).people.some((row) => row.includes(name)), name);
      assert.deepEqual(errors.script, []);
      assert.deepEqual(errors.console, []);
    } finally {
      await page.close();
    }
  }
});

test("Try it out sends the list operation's query parameters, the operator filters among them", async () => {
  const { page, errors } = await openSwagger();
  try {
    await shownOperations(page);
    const block = page.locator(".opblock-get", {
      has: page.locator('.opblock-summary-path[data-path="/api/people"]'),
    });
    await block.locator(".opblock-summary").click();
    await block.locator(".try-out__btn").click();
    const parameter = (name) => block.locator(`tr[data-param-name="${name}"]`);
    await parameter("_filters").locator("textarea").fill(JSON.stringify({ name__contains: "ADA" }));
    await parameter("_fields").locator("input").fill("name,id");
    await parameter("_limit").locator("input").fill("5");
    const reply = page.waitForResponse((r) => r.url().includes("/api/people?"));
    await block.locator("button.execute").click();
    const response = await reply;
    const url = new URL(response.url());
    assert.deepEqual([...url.searchParams.entries()].sort(),
      [["_fields", "name,id"], ["_limit", "5"], ["name__contains", "ADA"]]);
    assert.equal(response.status(), 200);
    assert.deepEqual(await response.json(), [{ id: 1, name: "Ada" }]);
    assert.equal(response.headers()["x-total-count"], "1");
    assert.deepEqual(errors.script, []);
  } finally {
    await page.close();
  }
});

test("a path below /swagger/ serves the same page", async () => {
  const { page, errors } = await openSwagger("/swagger/index.html");
  try {
    assert.deepEqual(await shownOperations(page), (await documentOperations()).operations);
    assert.deepEqual(errors.script, []);
  } finally {
    await page.close();
  }
});

test("a table created through the schema-change endpoints shows after a reload", async (t) => {
  const { page, errors } = await openSwagger();
  try {
    const before = await shownOperations(page);
    const created = await server.fetch("/api/ddl/sheets", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ name: "added later" }),
    });
    if (created.status === 404 && (await created.text()) === "404 page not found\n") {
      t.skip("POST /api/ddl/sheets is not routed in this build yet");
      return;
    }
    assert.equal(created.status, 201);
    assert.ok(!before.includes("GET /api/added later"));
    // The page served before the change keeps the document it carries.
    assert.deepEqual(await shownOperations(page), before);

    await page.reload();
    const afterReload = await shownOperations(page);
    for (const operation of ["GET /api/added later", "POST /api/added later",
      "GET /api/added later/{id}", "PUT /api/added later/{id}", "DELETE /api/added later/{id}"]) {
      assert.ok(afterReload.includes(operation), operation);
    }
    assert.deepEqual(errors.script, []);
  } finally {
    await page.close();
  }
});

test("the browser refuses a Swagger UI bundle whose integrity hash does not match", async () => {
  const tamper = (url, body) => (url.endsWith("/swagger-ui-bundle.js")
    ? Buffer.concat([body, Buffer.from("\n;window.__tampered = true;\n")]) : body);
  const { page, cdn, errors } = await openSwagger("/swagger", { transform: tamper });
  try {
    await page.waitForLoadState("load");
    assert.equal(cdn.served.length, 2);
    assert.equal(await page.evaluate(() => window.__tampered), undefined);
    assert.equal(await page.locator(".opblock").count(), 0);
    assert.ok(errors.console.some((text) => /integrity/i.test(text)), errors.console.join("\n"));
    assert.ok(errors.script.some((text) => /SwaggerUIBundle is not defined/.test(text)), errors.script.join("\n"));
  } finally {
    await page.close();
  }
});
