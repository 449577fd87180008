// GraphQL over GET with a real client and a real browser: @urql/core with its defaults sends a
// query as GET and gets its result, also with the reader role that POST refuses; a create field
// sent that way is refused with 405 and appends nothing; and a page of another loopback origin
// whose image, prefetch and no-cors fetch point at a create over GET leaves the workbook as it was.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Client, fetchExchange } from "@urql/core";

import { launchBrowser, makeWorkbook, readWorkbook, startServer, tempDir } from "./harness.mjs";

let temp;
let workbook;
let server;

before(async () => {
  temp = tempDir();
  workbook = makeWorkbook(join(temp.dir, "book.xlsx"), {
    people: [["id", "name"], [1, "Ada"], [2, "Alan"]],
  });
  server = await startServer(workbook, ["-auth", "reader"]);
});

after(async () => {
  await server?.stop();
  temp?.remove();
});

// A client with urql's defaults, whose requests are recorded as "METHOD status".
function urqlClient() {
  const sent = [];
  const client = new Client({
    url: server.url("/graphql"),
    exchanges: [fetchExchange],
    fetch: async (url, init) => {
      const response = await fetch(url, init);
      sent.push(`${init?.method ?? "GET"} ${response.status}`);
      return response;
    },
  });
  return { client, sent };
}

test("a client that sends queries as GET runs them, with the reader role", async () => {
  const { client, sent } = urqlClient();
  const result = await client.query(
    "query Person($id: String) { get_people(id: $id) { name } list_people { id } }", { id: "2" }).toPromise();
  assert.equal(result.error, undefined);
  assert.deepEqual(result.data, { get_people: { name: "Alan" }, list_people: [{ id: "1" }, { id: "2" }] });
  assert.deepEqual(sent, ["GET 200"]);

  // The same request by POST is refused: that route admits only roles that may write.
  const posted = await server.fetch("/graphql", { method: "POST", body: JSON.stringify({ query: "{ tables }" }) });
  assert.equal(posted.status, 403);
});

test("a create field over GET is refused and appends nothing", async () => {
  const before = readWorkbook(workbook);
  const { client, sent } = urqlClient();
  const result = await client.query('{ create_people(name: "Eve") { id } }', {}).toPromise();
  assert.equal(result.data, undefined);
  assert.equal(result.error.response.status, 405);
  assert.equal(result.error.response.headers.get("Allow"), "POST");
  assert.deepEqual(sent, ["GET 405"]);
  assert.deepEqual(readWorkbook(workbook), before);
});

test("links and images of another origin cannot create records", async () => {
  // A writer server, so that nothing but the method stands between a GET and a create.
  const writable = makeWorkbook(join(temp.dir, "writable.xlsx"), { people: [["id", "name"], [1, "Ada"]] });
  const writer = await startServer(writable, []);
  const create = writer.url(`/graphql?query=${encodeURIComponent('{ create_people(name: "Mallory") { id } }')}`);
  const page = `<!DOCTYPE html><html><body>
    <img src="${create}&img">
    <link rel="prefetch" href="${create}&prefetch">
    <script>fetch(${JSON.stringify(`${create}&fetch`)}, { mode: "no-cors" }).then(() => { document.title = "sent"; });</script>
    <a id="link" href="${create}&link">link</a>
  </body></html>`;
  const other = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end(page);
  });
  await new Promise((done) => other.listen(0, "127.0.0.1", done));
  const browser = await launchBrowser();
  try {
    const before = readWorkbook(writable);
    const tab = await browser.context.newPage();
    const statuses = [];
    tab.on("response", (response) => {
      if (response.url().startsWith(writer.url("/graphql"))) statuses.push(response.status());
    });
    await tab.goto(`http://127.0.0.1:${other.address().port}/`);
    await tab.waitForFunction(() => document.title === "sent");
    await Promise.all([tab.waitForNavigation(), tab.click("#link")]);
    assert.ok(statuses.length >= 3, String(statuses));
    assert.ok(statuses.every((status) => status === 405), String(statuses));
    assert.deepEqual(readWorkbook(writable), before);
  } finally {
    await browser.close();
    await new Promise((done) => other.close(done));
    await writer.stop();
  }
});
