#include "excel/table.h"

#include <algorithm>
#include <atomic>

namespace gridmill::excel {

Record::Record(const Record& other)
    : slots_(other.slots_), rare_(other.rare_ ? std::make_unique<Rare>(*other.rare_) : nullptr) {}

Record& Record::operator=(const Record& other) {
  if (this != &other) *this = Record(other);
  return *this;
}

Record::Rare& Record::rare() {
  if (!rare_) rare_ = std::make_unique<Rare>();
  return *rare_;
}

const Object& Record::extra() const {
  static const Object none;
  return rare_ ? rare_->extra : none;
}

Record Record::fromObject(const Table& table, Object members) {
  Record record(table.Columns().size());
  Rare& rare = record.rare();
  rare.absent.assign(record.slots_.size(), true);
  for (auto& [name, value] : members) {
    const long at = table.position(name);
    if (at >= 0) {
      record.slots_[static_cast<size_t>(at)] = std::move(value);
      rare.absent[static_cast<size_t>(at)] = false;
    } else {
      rare.extra.emplace(name, std::move(value));
    }
  }
  return record;
}

const Value* Record::slot(size_t i) const {
  if (i >= slots_.size() || isAbsent(i)) return nullptr;
  return &slots_[i];
}

Value& Record::mutableSlot(size_t i) {
  if (rare_ && !rare_->absent.empty()) rare_->absent[i] = false;
  return slots_[i];
}

const Value* Record::get(const Table& table, std::string_view name) const {
  const long at = table.position(name);
  if (at >= 0) return slot(static_cast<size_t>(at));
  const Object& members = extra();
  const auto it = members.find(name);
  return it == members.end() ? nullptr : &it->second;
}

void Record::set(const Table& table, std::string name, Value value) {
  const long at = table.position(name);
  if (at >= 0 && static_cast<size_t>(at) < slots_.size()) {
    mutableSlot(static_cast<size_t>(at)) = std::move(value);
  } else {
    rare().extra[std::move(name)] = std::move(value);
  }
}

Object Record::toObject(const Table& table) const {
  Object out;
  forEachMember(table, [&out](std::string_view name, const Value& v) {
    out.emplace_hint(out.end(), std::string(name), v);
  });
  return out;
}

Table::Table(std::string name, std::vector<std::string> columns)
    : name_(std::move(name)), columns_(std::move(columns)) {
  touch();
  index();
}

void Table::touch() {
  // One sequence for every table, so that no version is ever given twice, not even to a table
  // made where a dropped one lived.
  static std::atomic<uint64_t> versions{0};
  version_ = versions.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Table::redefine(std::vector<std::string> columns, std::vector<Record> rows) {
  touch();
  columns_ = std::move(columns);
  rows_ = std::move(rows);
  rowsNull_ = false;
  index();
}

void Table::drop() {
  touch();
  columns_.clear();
  rows_.clear();
  rowsNull_ = true;
  index();
}

void Table::append(Record record) {
  touch();
  rowsNull_ = false;
  rows_.push_back(std::move(record));
}

std::string_view Table::idColumn() const {
  return columns_.empty() ? std::string_view() : std::string_view(columns_.front());
}

long Table::position(std::string_view name) const {
  const auto it =
      std::lower_bound(sorted_.begin(), sorted_.end(), name,
                       [](const auto& entry, std::string_view n) { return entry.first < n; });
  if (it == sorted_.end() || it->first != name) return -1;
  return static_cast<long>(it->second);
}

void Table::index() {
  sorted_.clear();
  for (size_t i = 0; i < columns_.size(); ++i) sorted_.emplace_back(columns_[i], i);
  // Stable sort keeps equal names in column order; the last of each run is the rightmost.
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, size_t>> distinct;
  for (size_t i = 0; i < sorted_.size(); ++i) {
    if (i + 1 < sorted_.size() && sorted_[i + 1].first == sorted_[i].first) continue;
    distinct.push_back(std::move(sorted_[i]));
  }
  sorted_ = std::move(distinct);
}

}  // namespace gridmill::excel
