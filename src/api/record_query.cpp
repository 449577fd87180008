#include "api/record_query.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <utility>

#include "json/reader.h"
#include "text/text.h"

namespace gridmill::api {

namespace {

constexpr std::string_view kOperatorMark = "__";

struct OperatorName {
  std::string_view name;
  FilterOperator op;
};

constexpr std::array<OperatorName, 9> kOperators = {{
    {"eq", FilterOperator::Equal},
    {"ne", FilterOperator::NotEqual},
    {"gt", FilterOperator::Greater},
    {"gte", FilterOperator::GreaterOrEqual},
    {"lt", FilterOperator::Less},
    {"lte", FilterOperator::LessOrEqual},
    {"in", FilterOperator::In},
    {"contains", FilterOperator::Contains},
    {"isnull", FilterOperator::IsNull},
}};

std::optional<FilterOperator> operatorNamed(std::string_view name) {
  for (const OperatorName& known : kOperators) {
    if (known.name == name) return known.op;
  }
  return std::nullopt;
}

enum class Control { Sort, Fields, Limit, Offset, Page };

std::optional<Control> controlNamed(std::string_view name) {
  if (name == "_sort") return Control::Sort;
  if (name == "_fields") return Control::Fields;
  if (name == "_limit") return Control::Limit;
  if (name == "_offset") return Control::Offset;
  if (name == "_page") return Control::Page;
  return std::nullopt;
}

// The failure of one parameter: its name and what is wrong with it.
tl::unexpected<Error> refuse(std::string_view parameter, std::string_view what) {
  return fail(ErrorKind::InvalidInput,
              "query parameter " + text::quote(parameter) + ": " + std::string(what));
}

// The comma-separated items of a list value, each as it stands.
std::vector<std::string> splitList(std::string_view value) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    items.emplace_back(value.substr(start, comma - start));
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

// What one parameter name asks for.
struct NameMeaning {
  enum class Sort { Ignored, Filter, Control } sort = Sort::Ignored;
  std::string column;
  FilterOperator op = FilterOperator::Equal;
  Control control = Control::Sort;
};

class QueryParser {
 public:
  explicit QueryParser(const excel::Table& table) : table_(table) {}

  // Reads one pair into the query; true when it was a query parameter.
  Result<bool> read(const http::QueryPair& pair);
  RecordQuery take() && { return std::move(query_); }
  Status finish();

 private:
  Result<NameMeaning> meaningOf(std::string_view name) const;
  bool isColumn(std::string_view name) const { return table_.position(name) >= 0; }
  Status readFilter(std::string_view parameter, NameMeaning meaning, std::string value);
  Status readControl(std::string_view parameter, Control control, std::string_view value);
  Status readColumnList(std::string_view parameter, std::string_view value, bool sortKeys);
  Result<size_t> readCount(std::string_view parameter, std::string_view value) const;

  const excel::Table& table_;
  RecordQuery query_;
  std::set<Control> seen_;
  std::set<std::string, std::less<>> fields_;
};

Result<NameMeaning> QueryParser::meaningOf(std::string_view name) const {
  NameMeaning meaning;
  const size_t mark = name.rfind(kOperatorMark);
  if (mark != std::string_view::npos) {
    const std::string_view column = name.substr(0, mark);
    const std::string_view op = name.substr(mark + kOperatorMark.size());
    if (const auto known = operatorNamed(op)) {
      if (!isColumn(column)) return refuse(name, "no column " + text::quote(column));
      meaning.sort = NameMeaning::Sort::Filter;
      meaning.column = column;
      meaning.op = *known;
      return meaning;
    }
    if (!isColumn(name) && isColumn(column)) {
      return refuse(name, "unknown operator " + text::quote(op));
    }
  }
  if (name.starts_with('_')) {
    if (const auto control = controlNamed(name)) {
      meaning.sort = NameMeaning::Sort::Control;
      meaning.control = *control;
    }
    return meaning;
  }
  if (isColumn(name)) {
    meaning.sort = NameMeaning::Sort::Filter;
    meaning.column = name;
  }
  return meaning;
}

Result<bool> QueryParser::read(const http::QueryPair& pair) {
  const auto name = http::formDecode(pair.name);
  if (!name) return false;  // no name of ours
  const auto meaning = meaningOf(*name);
  if (!meaning) return fail(meaning.error());
  if (meaning->sort == NameMeaning::Sort::Ignored) return false;
  auto value = http::formDecode(pair.value);
  if (!value) return refuse(*name, value.error().message());
  const Status status = meaning->sort == NameMeaning::Sort::Filter
                            ? readFilter(*name, *meaning, std::move(*value))
                            : readControl(*name, meaning->control, *value);
  if (!status) return fail(status.error());
  return true;
}

Status QueryParser::readFilter(std::string_view parameter, NameMeaning meaning, std::string value) {
  FilterTerm term;
  term.column = std::move(meaning.column);
  term.op = meaning.op;
  switch (meaning.op) {
    case FilterOperator::In:
      if (value.starts_with('[')) {
        const auto list = json::decode(value);
        if (!list || !list->isList()) return refuse(parameter, "not a JSON array of values");
        for (const Value& item : list->asList()) {
          if (item.isList() || item.isObject() || item.isNull()) {
            return refuse(parameter, "a list item is not a text or a number");
          }
          term.values.push_back(item.isText() ? item.asText() : textForm(item));
        }
      } else {
        term.values = splitList(value);
      }
      break;
    case FilterOperator::IsNull:
      if (value != "true" && value != "false") return refuse(parameter, "not true or false");
      term.wantsNull = value == "true";
      break;
    default:
      term.value = std::move(value);
  }
  query_.filters.push_back(std::move(term));
  return {};
}

Result<size_t> QueryParser::readCount(std::string_view parameter, std::string_view value) const {
  int64_t n = 0;
  const auto res = std::from_chars(value.data(), value.data() + value.size(), n);
  if (res.ec == std::errc::result_out_of_range) return refuse(parameter, "too large");
  if (value.empty() || res.ec != std::errc() || res.ptr != value.data() + value.size()) {
    return refuse(parameter, text::quote(value) + " is not a whole number");
  }
  if (n < 0) return refuse(parameter, "must not be negative");
  return static_cast<size_t>(n);
}

Status QueryParser::readColumnList(std::string_view parameter, std::string_view value,
                                   bool sortKeys) {
  for (std::string& item : splitList(value)) {
    SortKey key;
    if (sortKeys && item.starts_with('-')) {
      key.descending = true;
      item.erase(0, 1);
    }
    if (item.empty()) return refuse(parameter, "an empty column name");
    if (!isColumn(item)) return refuse(parameter, "no column " + text::quote(item));
    if (sortKeys) {
      key.column = std::move(item);
      query_.sort.push_back(std::move(key));
    } else {
      fields_.insert(std::move(item));
    }
  }
  return {};
}

Status QueryParser::readControl(std::string_view parameter, Control control,
                                std::string_view value) {
  const bool repeatable = control == Control::Sort || control == Control::Fields;
  if (!seen_.insert(control).second && !repeatable) return refuse(parameter, "given twice");
  switch (control) {
    case Control::Sort:
      return readColumnList(parameter, value, true);
    case Control::Fields:
      return readColumnList(parameter, value, false);
    case Control::Limit:
    case Control::Offset:
    case Control::Page: {
      const auto n = readCount(parameter, value);
      if (!n) return fail(n.error());
      if (control == Control::Limit) query_.limit = *n;
      if (control == Control::Offset) query_.offset = *n;
      if (control == Control::Page) {
        if (*n == 0) return refuse(parameter, "pages count from 1");
        query_.page = *n;
      }
      return {};
    }
  }
  return {};
}

Status QueryParser::finish() {
  if (query_.page) {
    if (seen_.contains(Control::Offset)) return refuse("_offset", "cannot be combined with _page");
    if (!query_.limit) query_.limit = kDefaultPageSize;
    // A page far beyond the end starts past the last record.
    const size_t size = *query_.limit;
    const size_t pages = *query_.page - 1;
    query_.offset = size != 0 && pages > SIZE_MAX / size ? SIZE_MAX : pages * size;
  }
  if (seen_.contains(Control::Fields)) {
    query_.fields.emplace(fields_.begin(), fields_.end());
  }
  return {};
}

}  // namespace

Result<std::optional<RecordQuery>> parseRecordQuery(std::string_view query,
                                                    const excel::Table& table) {
  QueryParser parser(table);
  bool any = false;
  for (const http::QueryPair& pair : http::splitQuery(query)) {
    const auto ours = parser.read(pair);
    if (!ours) return fail(ours.error());
    any = any || *ours;
  }
  if (!any) return std::optional<RecordQuery>();
  if (auto finished = parser.finish(); !finished) return fail(finished.error());
  RecordQuery parsed = std::move(parser).take();
  parsed.pairs = http::splitQuery(query);
  return std::optional<RecordQuery>(std::move(parsed));
}

}  // namespace gridmill::api
