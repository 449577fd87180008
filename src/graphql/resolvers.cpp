#include "graphql/resolvers.h"

#include <cstdint>
#include <string>
#include <utility>

namespace gridmill::graphql {

namespace {

// An argument's value as the record stores it. The String scalar hands over texts only; any
// other value is kept as its text form all the same.
Value argumentText(const Value& given) {
  if (given.isText()) return given;
  return Value(textForm(given));
}

// The argument under name, unless it is missing or null (a given null counts as not given).
const Value* givenArgument(const Object& args, std::string_view name) {
  const auto it = args.find(name);
  if (it == args.end() || it->second.isNull()) return nullptr;
  return &it->second;
}

}  // namespace

Value recordHandle(size_t position) { return Value(static_cast<int64_t>(position)); }

std::optional<size_t> handlePosition(const Value& parent) {
  if (!parent.isInteger() || parent.asInteger() < 0) return std::nullopt;
  return static_cast<size_t>(parent.asInteger());
}

Value resolveTables(excel::Engine& engine) {
  List names;
  for (std::string& name : engine.listTables()) names.emplace_back(std::move(name));
  return Value(std::move(names));
}

Value resolveGet(excel::Engine& engine, std::string_view table, const Object& args) {
  const excel::Table* found = engine.getTable(table);
  if (found == nullptr) return Value();
  const Value* id = givenArgument(args, "id");
  if (id == nullptr) return Value();
  const std::string wanted = argumentText(*id).asText();
  if (wanted.empty()) return Value();

  const long at = found->findByID(wanted);
  return at < 0 ? Value() : recordHandle(static_cast<size_t>(at));
}

Value resolveList(excel::Engine& engine, std::string_view table) {
  List handles;
  if (const excel::Table* found = engine.getTable(table)) {
    handles.reserve(found->rows().size());
    for (size_t i = 0; i < found->rows().size(); ++i) handles.push_back(recordHandle(i));
  }
  return Value(std::move(handles));
}

void CreateBatch::replay(Error failure) {
  failure_ = std::move(failure);
  next_ = 0;
}

Result<Value> resolveCreate(excel::Engine& engine, std::string_view table, const Object& args,
                            void* context) {
  CreateBatch* batch = context != nullptr ? &static_cast<RequestContext*>(context)->batch : nullptr;
  if (batch != nullptr && batch->failure_) {
    // The replay of a failed write-back: nothing is appended again.
    const size_t k = batch->next_++;
    if (k < batch->outcomes_.size() && batch->outcomes_[k]) return fail(*batch->outcomes_[k]);
    return fail(*batch->failure_);
  }
  const auto outcome = [batch](Error refusal) {
    if (batch != nullptr) batch->outcomes_.emplace_back(refusal);
    return fail(std::move(refusal));
  };

  excel::Table* found = engine.getTable(table);
  if (found == nullptr) return outcome(Error("table not found: " + std::string(table)));
  Object members;
  for (const std::string& column : found->columns()) {
    if (const Value* given = givenArgument(args, column)) {
      members.insert_or_assign(column, argumentText(*given));
    }
  }
  const auto position = found->insert(std::move(members));
  if (!position) return outcome(position.error());
  if (batch != nullptr) {
    batch->outcomes_.emplace_back();
    batch->appended_ = true;
  } else if (auto flushed = engine.flush(); !flushed) {
    return fail(flushed.error());
  }
  return recordHandle(*position);
}

Value resolveColumn(excel::Engine& engine, std::string_view table, std::string_view column,
                    const Value& parent) {
  std::string scratch;
  const auto text = resolveColumnText(engine, table, column, 0, parent, nullptr, scratch);
  return text ? Value(*text) : Value();
}

const ColumnLookups::Found& ColumnLookups::lookUp(excel::Engine& engine, std::string_view table,
                                                  std::string_view column, size_t field) {
  if (field >= entries_.size()) entries_.resize(field + 1);
  Entry& entry = entries_[field];
  if (!entry.looked) {
    entry.looked = true;
    entry.found.table = engine.getTable(table);
    if (entry.found.table != nullptr) entry.found.column.emplace(*entry.found.table, column);
  }
  return entry.found;
}

namespace {

// The text form of a value that is no text, made in scratch.
std::string_view textFormIn(std::string& scratch, const Value& value) {
  scratch.clear();
  appendTextForm(scratch, value);
  return scratch;
}

// The text form of the value of the record at position under a found column, viewed in the
// table or in scratch; nothing when the table is missing or has no record there. Inline, so that
// a list's cells do not each hand their answer back through memory.
inline std::optional<std::string_view> cellText(const ColumnLookups::Found& found, size_t position,
                                                std::string& scratch) {
  if (found.table == nullptr || position >= found.table->rows().size()) return std::nullopt;
  const Value* value = found.column->of(found.table->rows()[position]);
  if (value == nullptr) return std::string_view("<nil>");
  if (value->isText()) return std::string_view(value->asText());
  return textFormIn(scratch, *value);
}

}  // namespace

std::optional<std::string_view> resolveColumnText(excel::Engine& engine, std::string_view table,
                                                  std::string_view column, size_t field,
                                                  const Value& parent, void* context,
                                                  std::string& scratch) {
  const auto position = handlePosition(parent);
  if (!position) return std::nullopt;
  if (context != nullptr) {
    auto& lookups = static_cast<RequestContext*>(context)->columns;
    return cellText(lookups.find(engine, table, column, field), *position, scratch);
  }
  ColumnLookups::Found once;
  if ((once.table = engine.getTable(table)) != nullptr) once.column.emplace(*once.table, column);
  return cellText(once, *position, scratch);
}

void resolveColumnTexts(excel::Engine& engine, const ColumnFields& fields, const Value& parent,
                        void* context, std::span<const uint32_t> asked,
                        std::span<std::optional<std::string_view>> texts,
                        std::span<std::string> scratch) {
  if (context == nullptr) {
    // Without the request's lookups, each field looks its table and column up itself.
    for (size_t k = 0; k < asked.size(); ++k) {
      const size_t at = asked[k];
      texts[k] = resolveColumnText(engine, fields.table, fields.columns[at],
                                   fields.firstNumber + at, parent, nullptr, scratch[k]);
    }
    return;
  }
  const auto position = handlePosition(parent);
  if (!position) return;
  auto& lookups = static_cast<RequestContext*>(context)->columns;
  for (size_t k = 0; k < asked.size(); ++k) {
    const size_t at = asked[k];
    const auto& found =
        lookups.find(engine, fields.table, fields.columns[at], fields.firstNumber + at);
    texts[k] = cellText(found, *position, scratch[k]);
  }
}

}  // namespace gridmill::graphql
