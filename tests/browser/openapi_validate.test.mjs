// The served OpenAPI document validates as OpenAPI 3.0.3 with three independent validators, for
// the sample workbook, for awkward table and column names, for a table emptied by a schema change,
// for a repeated header, and for tables named like the document's own operations or holding the
// characters of a path template; and the Swagger page's pinned swagger-ui-dist version and
// integrity hashes match the installed package.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { after, before, test } from "node:test";

import SwaggerParser from "@apidevtools/swagger-parser";
import { compileErrors, validate as validateWithRules } from "@readme/openapi-parser";
import { Validator } from "@seriousme/openapi-schema-validator";

import { awkward, startAwkwardServer } from "./fixtures.mjs";
import { makeSampleWorkbook, makeWorkbook, repoRoot, startServer, tempDir } from "./harness.mjs";

let temp;
before(() => { temp = tempDir(); });
after(() => temp.remove());

async function servedDocument(start) {
  const server = await start();
  try {
    const response = await server.fetch("/openapi.json");
    assert.equal(response.status, 200);
    return JSON.parse(await response.text());
  } finally {
    await server.stop();
  }
}

// Starts a server on the first sheets, then writes the later ones into the file and has a
// write-back adopt them: names that GraphQL cannot take would stop the start-up.
async function startAdopting(dir, first, later, args) {
  const path = makeWorkbook(join(dir, "adopting.xlsx"), first);
  const server = await startServer(path, args);
  makeWorkbook(path, { ...first, ...later });
  const response = await server.fetch("/api/people", { method: "POST", body: "{}" });
  if (response.status !== 201) {
    await server.stop();
    throw new Error(`write-back to adopt the sheets answered ${response.status}`);
  }
  return server;
}

const people = [["id", "name"], [1, "Ada"]];
// Tables, Sheet and Table give the operation ids of fixed operations; braces would make a path
// template of a name, '%' an escape, '#' the end of the path.
const likeOwnParts = ["Tables", "Sheet", "Table"];
const templateLike = ["{id}", "{", "a}b", "100%", "n#1"];

const states = [
  ["sample workbook", (dir) => startServer(makeSampleWorkbook(join(dir, "sample.xlsx")), ["-debug"]),
    ["/api/people", "/api/orders"]],
  ["awkward names", (dir) => startAwkwardServer(dir, ["-debug"]),
    ["/api/people", `/api/${awkward.quoteTable}`, `/api/${awkward.markupTable}`]],
  ["a table emptied by a schema change", async (dir) => {
    const server = await startServer(makeSampleWorkbook(join(dir, "sample.xlsx")), ["-debug", "-auth", "admin"]);
    const emptied = await server.fetch("/api/ddl/tables/people", { method: "DELETE" });
    assert.equal(emptied.status, 200);
    return server;
  }, ["/api/people", "/api/orders"]],
  ["a repeated header", (dir) => startServer(makeWorkbook(join(dir, "repeated.xlsx"), {
    people: [["id", "name", "id", "name"], [1, "Ada", 2, "Al"]],
  }), ["-debug"]), ["/api/people"]],
  ["tables named like the document's parts", (dir) => startAdopting(dir,
    Object.fromEntries([["people", people], ...likeOwnParts.map((name) => [name, people])]),
    Object.fromEntries(templateLike.map((name) => [name, people])), ["-debug"]),
  ["/api/Tables", "/api/Sheet", "/api/Table", "/api/%7Bid%7D", "/api/%7B", "/api/a%7Db", "/api/100%25",
    "/api/n%231"]],
];

// Throws unless every validator accepts the document. swagger-parser and the second validator
// check it against the OpenAPI 3.0 schema; the third adds the rules no schema can say: operation
// ids unique, every path template declared as a path parameter.
async function assertValidOpenAPI(document) {
  const api = await SwaggerParser.validate(structuredClone(document));
  assert.equal(api.openapi, "3.0.3");

  const validator = new Validator();
  const schemaResult = await validator.validate(structuredClone(document));
  assert.ok(schemaResult.valid, JSON.stringify(schemaResult.errors, null, 2));
  assert.equal(validator.version, "3.0");

  const rulesResult = await validateWithRules(structuredClone(document));
  assert.ok(rulesResult.valid, compileErrors(rulesResult));
}

for (const [name, start, paths] of states) {
  test(`document validates as OpenAPI 3.0.3: ${name}`, async () => {
    const document = await servedDocument(() => start(temp.dir));
    for (const path of paths) {
      assert.ok(document.paths[path], path);
      assert.ok(document.paths[`${path}/{id}`], path);
    }
    await assertValidOpenAPI(document);
  });
}

test("the validators refuse what the document once held", async () => {
  // The faults the document had, each refused, so a pass above means something: an empty or
  // repeated "required", a repeated operation id, an undeclared path template.
  const base = () => ({ openapi: "3.0.3", info: { title: "t", version: "1" }, paths: {} });
  const operation = (id, schema) => ({
    operationId: id,
    responses: { 200: { description: "OK" } },
    ...(schema && { requestBody: { required: true, content: { "application/json": { schema } } } }),
  });
  const faults = {
    "empty required": { "/api/t": { post: operation("a", { type: "object", properties: {}, required: [] }) } },
    "repeated required": { "/api/t": { post: operation("a", {
      type: "object", properties: { id: { type: "string" } }, required: ["id", "id"],
    }) } },
    "repeated operation id": { "/api/tables": { get: operation("listTables") },
      "/api/Tables": { get: operation("listTables") } },
    "undeclared template": { "/api/{id}": { get: operation("list{id}") } },
  };
  for (const [fault, paths] of Object.entries(faults)) {
    await assert.rejects(assertValidOpenAPI({ ...base(), paths }), fault);
  }
});

test("awkward names reach the document unchanged", async () => {
  const document = await servedDocument(() => startAwkwardServer(temp.dir, ["-debug"]));
  const schema = document.paths[`/api/${awkward.quoteTable}`].post.requestBody.content["application/json"].schema;
  assert.deepEqual(schema.required, ["id", awkward.scriptColumn, awkward.backslashColumn]);
  assert.equal(document.paths[`/api/${awkward.markupTable}/{id}`].get.operationId, `get${awkward.markupTable}`);
});

test("the Swagger page pins the installed swagger-ui-dist with its integrity hashes", () => {
  const result = spawnSync(process.execPath, [join(repoRoot, "scripts", "compute_sri.mjs"), "--check"],
    { encoding: "utf8" });
  assert.equal(result.status, 0, result.stderr);
});
