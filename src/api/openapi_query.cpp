/*
 * Lists the query parameters shown for a table's list operation. There is one equality filter for
 * each column whose name can serve as a parameter, then the operator-filter object and the five
 * controls _sort, _fields, _limit, _offset and _page.
 */
#include "api/openapi_query.h"

#include <string>
#include <utility>

namespace gridmill::api {

namespace {

Object queryParameter(std::string name, std::string description, Object schema) {
  return {{"name", std::move(name)},
          {"in", "query"},
          {"required", false},
          {"description", std::move(description)},
          {"schema", std::move(schema)}};
}

Object typed(std::string type) { return {{"type", std::move(type)}}; }

// An integer parameter with the given lower bound: 0 for _limit and _offset, and 1 for _page.
Object count(int64_t minimum) { return {{"type", "integer"}, {"minimum", minimum}}; }

// The operator filters, sent as name=value pairs of their own: "age__gte": "18".
Object operatorFilters() {
  Object parameter = queryParameter(
      "_filters",
      "Filters with an operator, as column__operator: value. Operators: eq, ne, gt, gte, lt, lte "
      "(numbers as numbers, texts by bytes), in (comma-separated, or a JSON array), contains "
      "(letter case ignored), isnull (true or false). Example: {\"age__gte\": \"18\", "
      "\"name__contains\": \"ad\"}",
      Object{{"type", "object"}, {"additionalProperties", typed("string")}});
  // Form style with explode set makes each member of the object a separate name=value query pair,
  // rather than one parameter named _filters.
  parameter["style"] = "form";
  parameter["explode"] = true;
  // Without an example the Swagger page would fill in made-up members and send them.
  parameter["example"] = Object();
  return parameter;
}

}  // namespace

List recordQueryParameters(const excel::Table& table) {
  List parameters;
  for (const auto& [column, position] : table.sortedColumns()) {
    // A name beginning with '_' is a control's; such a column is filtered with an operator.
    if (column.empty() || column.starts_with('_')) continue;
    parameters.emplace_back(queryParameter(
        column, "Only records whose " + column + " has exactly this text form", typed("string")));
  }
  // Added for every table, even one whose columns are all skipped.
  parameters.emplace_back(operatorFilters());
  parameters.emplace_back(
      queryParameter("_sort", "Columns to sort by, comma-separated; a leading - sorts descending",
                     typed("string")));
  parameters.emplace_back(
      queryParameter("_fields", "Columns to show, comma-separated", typed("string")));
  parameters.emplace_back(queryParameter("_limit", "At most this many records", count(0)));
  parameters.emplace_back(
      queryParameter("_offset", "Skip this many of the selected records", count(0)));
  parameters.emplace_back(queryParameter(
      "_page", "Page number from 1, of _limit records (10 without _limit)", count(1)));
  return parameters;
}

}  // namespace gridmill::api
