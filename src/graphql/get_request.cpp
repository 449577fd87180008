#include "graphql/get_request.h"

#include <optional>
#include <string>
#include <utility>

#include "gql/operation.h"
#include "gql/parser.h"
#include "http/query_string.h"
#include "json/members.h"

namespace gridmill::graphql {

namespace {

// The undecoded values of the first parameter of each name a request reads.
struct RawParameters {
  std::optional<std::string_view> query;
  std::optional<std::string_view> operationName;
  std::optional<std::string_view> variables;
};

RawParameters rawParameters(std::string_view target) {
  RawParameters raw;
  for (const http::QueryPair& pair : http::splitQuery(http::queryString(target))) {
    const auto name = http::formDecode(pair.name);
    if (!name) continue;  // no name we read
    std::optional<std::string_view>* slot = *name == "query"           ? &raw.query
                                            : *name == "operationName" ? &raw.operationName
                                            : *name == "variables"     ? &raw.variables
                                                                       : nullptr;
    if (slot && !*slot) *slot = pair.value;
  }
  return raw;
}

// Decodes a text parameter into out; a missing one leaves out as it is.
Status readText(std::optional<std::string_view> raw, std::string& out) {
  if (!raw) return {};
  auto text = http::formDecode(*raw);
  if (!text) return fail(text.error());
  out = std::move(*text);
  return {};
}

}  // namespace

bool hasQueryParameter(std::string_view target) { return rawParameters(target).query.has_value(); }

Result<GraphQLRequest> decodeGetRequest(std::string_view target) {
  const RawParameters raw = rawParameters(target);
  GraphQLRequest request;
  if (auto read = readText(raw.query, request.query); !read) return fail(read.error());
  if (auto read = readText(raw.operationName, request.operationName); !read) {
    return fail(read.error());
  }
  std::string variablesText;
  if (auto read = readText(raw.variables, variablesText); !read) return fail(read.error());
  if (raw.variables) {
    auto variables = json::decodeObject(variablesText);
    if (!variables) return fail(variables.error());
    if (variables->isObject()) request.variables = std::move(variables->asObject());
  }
  return request;
}

bool selectsCreateField(const GraphQLRequest& request) {
  const auto document = gql::parse(request.query);
  if (!document) return false;
  const auto operation = gql::chooseOperation(*document, request.operationName);
  if (!operation) return false;
  for (const std::string_view field : gql::rootFieldNames(*document, **operation)) {
    if (field.starts_with(kCreateFieldPrefix)) return true;
  }
  return false;
}

}  // namespace gridmill::graphql
