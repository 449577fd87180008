// Micro-benchmarks of the GraphQL engine: parsing and validating the introspection query that
// GraphiQL sends when it opens (well under a millisecond is the aim), and executing a list field
// over 100,000 records with three fields, next to encoding the same records as the REST listing
// does (the GraphQL answer should stay within a small multiple of it).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gql/execute.h"
#include "gql/parser.h"
#include "gql/schema.h"
#include "gql/validate.h"
#include "json/writer.h"

namespace {

using namespace gridmill;
using namespace gridmill::gql;

// The introspection query of GraphiQL 3 (descriptions, specifiedByURL, repeatable directives,
// deprecated arguments and input fields).
constexpr const char* kIntrospectionQuery = R"(
    query IntrospectionQuery {
      __schema {
        description
        queryType { name }
        mutationType { name }
        subscriptionType { name }
        types { ...FullType }
        directives {
          name
          description
          isRepeatable
          locations
          args(includeDeprecated: true) { ...InputValue }
        }
      }
    }
    fragment FullType on __Type {
      kind
      name
      description
      specifiedByURL
      fields(includeDeprecated: true) {
        name
        description
        args(includeDeprecated: true) { ...InputValue }
        type { ...TypeRef }
        isDeprecated
        deprecationReason
      }
      inputFields(includeDeprecated: true) { ...InputValue }
      interfaces { ...TypeRef }
      enumValues(includeDeprecated: true) {
        name
        description
        isDeprecated
        deprecationReason
      }
      possibleTypes { ...TypeRef }
    }
    fragment InputValue on __InputValue {
      name
      description
      type { ...TypeRef }
      defaultValue
      isDeprecated
      deprecationReason
    }
    fragment TypeRef on __Type {
      kind
      name
      ofType {
        kind
        name
        ofType {
          kind
          name
          ofType {
            kind
            name
            ofType {
              kind
              name
              ofType {
                kind
                name
                ofType {
                  kind
                  name
                  ofType {
                    kind
                    name
                  }
                }
              }
            }
          }
        }
      }
    }
)";

const std::vector<std::string> kColumns = {"id",    "name",   "email", "age",
                                           "score", "joined", "active"};

// Records as a people table holds them.
std::vector<Object> makePeople(int count) {
  std::vector<Object> people;
  people.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) {
    people.push_back(Object{{"id", Value(i)},
                            {"name", Value("Grace Novak")},
                            {"email", Value("grace.novak" + std::to_string(i) + "@example.com")},
                            {"age", Value(18 + i % 60)},
                            {"score", Value(i % 9973 / 100.0)},
                            {"joined", Value("2021-07-14")},
                            {"active", Value(i % 3 ? "yes" : "no")}});
  }
  return people;
}

// A schema shaped as the server publishes a table: String columns resolved from a record handle
// (its row index), and a list field on the query root.
Schema peopleSchema() {
  SchemaDef def;
  std::vector<FieldDef> columns;
  for (const std::string& name : kColumns) {
    columns.emplace_back(
        name, TypeRef("String"),
        [name](const Value& parent, const Object&, void* ctx) -> Result<Value> {
          const auto& people = *static_cast<const std::vector<Object>*>(ctx);
          const Object& row = people[static_cast<size_t>(parent.asInteger())];
          const auto it = row.find(name);
          return Value(it == row.end() ? std::string("<nil>") : textForm(it->second));
        });
  }
  def.objects.emplace_back("people", std::move(columns));
  def.objects.emplace_back(
      "Query", std::vector<FieldDef>{
                   {"list_people", listOf("people"),
                    [](const Value&, const Object&, void* ctx) -> Result<Value> {
                      const auto& people = *static_cast<const std::vector<Object>*>(ctx);
                      List handles;
                      handles.reserve(people.size());
                      for (size_t i = 0; i < people.size(); ++i) handles.emplace_back(int64_t(i));
                      return Value(std::move(handles));
                    }},
               });
  auto schema = buildSchema(std::move(def));
  if (!schema) throw std::runtime_error(schema.error().message());
  return std::move(*schema);
}

void bmParseIntrospectionQuery(benchmark::State& state) {
  for (auto _ : state) {
    auto document = parse(kIntrospectionQuery);
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(bmParseIntrospectionQuery)->Unit(benchmark::kMicrosecond);

void bmParseAndValidateIntrospectionQuery(benchmark::State& state) {
  const Schema schema = peopleSchema();
  for (auto _ : state) {
    auto document = parse(kIntrospectionQuery);
    if (!document) {
      state.SkipWithError(document.error().message.c_str());
      break;
    }
    auto errors = validate(schema, *document);
    benchmark::DoNotOptimize(errors);
  }
}
BENCHMARK(bmParseAndValidateIntrospectionQuery)->Unit(benchmark::kMicrosecond);

void bmExecuteIntrospectionQuery(benchmark::State& state) {
  const Schema schema = peopleSchema();
  std::vector<Object> people;
  Request request;
  request.query = kIntrospectionQuery;
  request.context = &people;
  for (auto _ : state) {
    std::string body = encodeResponse(execute(schema, request));
    benchmark::DoNotOptimize(body.data());
  }
}
BENCHMARK(bmExecuteIntrospectionQuery)->Unit(benchmark::kMicrosecond);

// { list_people { id name email } } over 100,000 records, answer encoded as JSON.
void bmExecuteListThreeFields(benchmark::State& state) {
  const Schema schema = peopleSchema();
  std::vector<Object> people = makePeople(100'000);
  Request request;
  request.query = "{ list_people { id name email } }";
  request.context = &people;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string body = encodeResponse(execute(schema, request));
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(bmExecuteListThreeFields)->Unit(benchmark::kMillisecond);

// The same request written straight into JSON text while the fields are resolved (executeJSON),
// the path the endpoint takes: no tree of result Values is built.
void bmExecuteJSONListThreeFields(benchmark::State& state) {
  const Schema schema = peopleSchema();
  std::vector<Object> people = makePeople(100'000);
  Request request;
  request.query = "{ list_people { id name email } }";
  request.context = &people;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string body;
    executeJSON(body, schema, request);
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(bmExecuteJSONListThreeFields)->Unit(benchmark::kMillisecond);

// The same 100,000 records, all seven members, encoded as the REST listing answers them.
void bmEncodeRestList(benchmark::State& state) {
  List records;
  for (Object& record : makePeople(100'000)) records.emplace_back(std::move(record));
  const Value list(std::move(records));
  std::string out;
  for (auto _ : state) {
    out.clear();
    json::write(out, list);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(bmEncodeRestList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
