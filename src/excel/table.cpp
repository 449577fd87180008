/*
 * Implements the storage and rules behind Table, Record and Field. A record keeps either a slot
 * per column position, with optional absent flags, or, in a wide table with few filled positions,
 * a sorted list of the positions that hold something. The side part behind rare_ carries that
 * list, the flags and the keys that are no column, and is dropped when a record returns to the
 * plain form. Each table mutator that can refuse checks everything before touch, then notes
 * changed or shifted positions and keeps or resets the ID index.
 */
#include "excel/table.h"

#include <algorithm>
#include <atomic>

#include "core/text_form_match.h"
#include "text/text.h"

namespace gridmill::excel {

namespace {

// The text a cell would hold for a value, when that text can be long: a text, or the text form
// of a list or an object. Nothing for the kinds whose text is short.
std::optional<std::string> longCellText(const Value& value) {
  if (value.isList() || value.isObject()) return textForm(value);
  return std::nullopt;
}

// A text of at most 32767 bytes fits without counting; a longer one is counted, so 39999 bytes of
// three-byte characters, 13333 code units, fit while 39999 ASCII bytes do not.
bool fitsInCell(std::string_view text) {
  // A UTF-16 code unit takes at least one byte of UTF-8.
  return text.size() <= kMaxCellTextUnits || text::utf16Length(text) <= kMaxCellTextUnits;
}

std::string tooLong(std::string_view what) {
  return std::string(what) + " is too long: a cell holds at most " +
         std::to_string(kMaxCellTextUnits) + " UTF-16 code units";
}

std::string idTaken(std::string_view id) {
  return "a record with ID " + text::quote(id) + " already exists";
}

// A record keeps a slot per column position while that costs little: in a table of few
// columns, where the sparse form's bookkeeping would cost as much, or while at least half of
// the positions hold something. Otherwise it lists the positions that do.
constexpr size_t kAlwaysDenseWidth = 32;
// With 100 columns, 50 held values keep the dense form (100 >= 100) and 49 take the sparse one; at
// 32 columns or fewer every record is dense.
bool suitsDense(size_t held, size_t width) {
  return width <= kAlwaysDenseWidth || held * 2 >= width;
}

const Value& nullValue() {
  static const Value kNull;
  return kNull;
}

const Value& blankValue() {
  static const Value kBlank{std::string()};
  return kBlank;
}

}  // namespace

// A text is measured as it is, a list or an object by its text form, the text its cell would hold;
// every other kind fits.
Status checkCellValue(std::string_view column, const Value& value) {
  bool fits = true;
  if (value.isText()) {
    fits = fitsInCell(value.asText());
  } else if (const auto text = longCellText(value)) {
    fits = fitsInCell(*text);
  }
  if (fits) return {};
  return fail(ErrorKind::InvalidInput, tooLong("value of column " + text::quote(column)));
}

Status checkColumnNames(std::span<const std::string> columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!fitsInCell(columns[i])) {
      return fail(ErrorKind::InvalidInput, tooLong("the name of column " + std::to_string(i + 1)));
    }
  }
  return {};
}

// The side part is copied into a new allocation, so the copy shares no absent flags, sparse form
// or extra keys with other.
Record::Record(const Record& other)
    : slots_(other.slots_), rare_(other.rare_ ? std::make_unique<Rare>(*other.rare_) : nullptr) {}

Record& Record::operator=(const Record& other) {
  if (this != &other) *this = Record(other);
  return *this;
}

Record Record::fromCells(size_t columns, std::span<const std::string_view> cells) {
  // Cells past the column count are ignored; in a row of 5 cells under 8 columns, positions 5 to 7
  // read as null.
  const size_t shown = std::min(columns, cells.size());
  if (columns <= kAlwaysDenseWidth) {
    // Each value made in its slot, the nulls past the row's last cell after them.
    Record record(0);
    record.slots_.reserve(columns);
    for (size_t i = 0; i < shown; ++i) record.slots_.push_back(inferValue(cells[i]));
    record.slots_.resize(columns);
    return record;
  }
  // The cells that show something, in one pass; a slot per position when they are many.
  Record record(0);
  // emplace(Sparse{}): inside Record, Clang takes Sparse as not default-constructible.
  Sparse& sparse = record.rare().sparse.emplace(Sparse{});
  // Positions below shown without a slot were empty cells and read as the empty text; positions
  // from shown up to width read as null. E.g. 100 columns and 10 cells, 3 of them non-empty, leave
  // 3 listed positions and keep the sparse form.
  sparse.width = static_cast<uint32_t>(columns);
  sparse.blanksUpTo = static_cast<uint32_t>(shown);
  sparse.nullPastBlanks = true;
  for (size_t i = 0; i < shown; ++i) {
    if (cells[i].empty()) continue;
    sparse.positions.push_back(static_cast<uint32_t>(i));
    record.slots_.push_back(inferValue(cells[i]));
  }
  if (suitsDense(sparse.positions.size(), columns)) record.makeDense();
  return record;
}

Record::Rare& Record::rare() {
  if (!rare_) rare_ = std::make_unique<Rare>();
  return *rare_;
}

const Object& Record::extra() const {
  static const Object kNone;
  return rare_ ? rare_->extra : kNone;
}

Record Record::fromObject(const Table& table, Object members) {
  const size_t width = table.columns().size();
  Record record(0);
  Rare& rare = record.rare();
  std::vector<std::pair<uint32_t, Value>> columns;
  for (auto& [name, value] : members) {
    const long at = table.position(name);
    if (at >= 0) {
      columns.emplace_back(static_cast<uint32_t>(at), std::move(value));
    } else {
      rare.extra.emplace(name, std::move(value));
    }
  }
  // Every slot starts absent and only the named columns are marked present, so a column the object
  // leaves out reads as no key rather than null.
  if (suitsDense(columns.size(), width)) {
    record.slots_.resize(width);
    rare.absent.assign(width, true);
    for (auto& [at, value] : columns) {
      record.slots_[at] = std::move(value);
      rare.absent[at] = false;
    }
    return record;
  }
  // Sorted by position because sparseSlot and putSparse search positions by binary search, and
  // slots_ must follow the same order.
  std::sort(columns.begin(), columns.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // blanksUpTo stays 0 and nullPastBlanks false, so every unlisted position reads as nothing.
  Sparse& sparse = rare.sparse.emplace(Sparse{});
  sparse.width = static_cast<uint32_t>(width);
  sparse.positions.reserve(columns.size());
  record.slots_.reserve(columns.size());
  for (auto& [at, value] : columns) {
    sparse.positions.push_back(at);
    record.slots_.push_back(std::move(value));
  }
  return record;
}

// E.g. width 10, blanksUpTo 4, nullPastBlanks true: position 2 reads as the empty text, 7 as null,
// 12 as nothing.
const Value* Record::Sparse::unlisted(size_t i) const {
  if (i < blanksUpTo) return &blankValue();
  return nullPastBlanks && i < width ? &nullValue() : nullptr;
}

const Value* Record::rareSlot(size_t i) const {
  if (isSparse()) return sparseSlot(i);
  if (i >= slots_.size() || isAbsent(i)) return nullptr;
  return &slots_[i];
}

// A slot's index is its position's rank in the list: with positions {3, 17, 40}, position 17 is
// slots_[1], while 18 falls back to unlisted.
const Value* Record::sparseSlot(size_t i) const {
  const Sparse& sparse = *rare_->sparse;
  const auto& positions = sparse.positions;
  const auto it = std::lower_bound(positions.begin(), positions.end(), i);
  if (it != positions.end() && *it == i)
    return &slots_[static_cast<size_t>(it - positions.begin())];
  return sparse.unlisted(i);
}

void Record::put(size_t i, Value value) {
  if (isSparse()) {
    putSparse(i, std::move(value));
    return;
  }
  if (rare_ && !rare_->absent.empty()) rare_->absent[i] = false;
  slots_[i] = std::move(value);
}

// Inserting at the lower_bound point keeps positions ascending and slots_ aligned with them; once
// filled positions reach half the width, e.g. the 50th of 100, the record turns dense.
void Record::putSparse(size_t i, Value value) {
  Sparse& sparse = *rare_->sparse;
  auto& positions = sparse.positions;
  const auto it = std::lower_bound(positions.begin(), positions.end(), i);
  const auto k = it - positions.begin();
  if (it != positions.end() && *it == i) {
    slots_[static_cast<size_t>(k)] = std::move(value);
    return;
  }
  positions.insert(it, static_cast<uint32_t>(i));
  slots_.insert(slots_.begin() + k, std::move(value));
  if (suitsDense(positions.size(), sparse.width)) makeDense();
}

void Record::makeDense() {
  Rare& rare = *rare_;
  // Moved out before the optional is reset, because the loops below still read its width and
  // positions.
  const Sparse sparse = std::move(*rare.sparse);
  rare.sparse.reset();
  std::vector<Value> slots(sparse.width);
  rare.absent.clear();
  // Only records made from members read unlisted positions as nothing and so need absent flags; a
  // sheet record's unlisted positions read as the empty text or null.
  if (!sparse.nullPastBlanks) rare.absent.assign(sparse.width, true);
  for (size_t i = 0; i < sparse.width; ++i) {
    const Value* unlisted = sparse.unlisted(i);
    if (unlisted == nullptr) continue;
    slots[i] = *unlisted;
    if (!rare.absent.empty()) rare.absent[i] = false;
  }
  for (size_t k = 0; k < sparse.positions.size(); ++k) {
    const size_t i = sparse.positions[k];
    slots[i] = std::move(slots_[k]);
    if (!rare.absent.empty()) rare.absent[i] = false;
  }
  slots_ = std::move(slots);
  // A record with every slot present and no other key takes the common form again.
  if (rare.extra.empty() &&
      std::find(rare.absent.begin(), rare.absent.end(), true) == rare.absent.end())
    rare_.reset();
}

const Value* Record::get(const Table& table, std::string_view name) const {
  return Field(table, name).of(*this);
}

// A position at or past this record's width has no slot, so the value then goes to the side map
// under its name.
void Record::set(const Table& table, std::string name, Value value) {
  const long at = table.position(name);
  if (at >= 0 && static_cast<size_t>(at) < width()) {
    put(static_cast<size_t>(at), std::move(value));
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

void Record::columnValues(std::span<const Value*> cells) const {
  if (!isSparse()) {
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = slot(i);
    return;
  }
  // Each position first gets what it reads as when unlisted, then the listed slots overwrite
  // theirs; the loop stops at the first position past cells because positions ascend.
  const Sparse& sparse = *rare_->sparse;
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = sparse.unlisted(i);
  for (size_t k = 0; k < sparse.positions.size() && sparse.positions[k] < cells.size(); ++k)
    cells[sparse.positions[k]] = &slots_[k];
}

Field::Field(const Table& table, std::string_view name)
    : name_(name), column_(table.position(name)) {}

const Value* Field::extraOf(const Record& record) const {
  const Object& extra = record.extra();
  const auto it = extra.find(name_);
  return it == extra.end() ? nullptr : &it->second;
}

const Value& Field::orNull(const Record& record) const {
  static const Value kNull;
  const Value* value = of(record);
  return value != nullptr ? *value : kNull;
}

// Only a hint to the processor; keys that are no column, and compilers without the builtin, fetch
// nothing.
void Field::prefetch(const Record& record) const {
#if defined(__GNUC__)
  if (column_ >= 0) __builtin_prefetch(record.slot(static_cast<size_t>(column_)));
#else
  (void)record;
#endif
}

// touch gives a fresh version, index builds sorted_ and resets the ID index, and restartChanges
// takes that version as the base, so changesSince(version()) at once gives the empty change set.
Table::Table(std::string name, std::vector<std::string> columns, std::vector<Record> rows)
    : name_(std::move(name)), columns_(std::move(columns)), rows_(std::move(rows)) {
  touch();
  index();
  restartChanges();
}

// Beyond this many changed records between two write-backs, the sheet is written whole.
constexpr size_t kMaxNotedChanges = 4096;

// A position may be noted more than once. The 4097th note since the last restart finds 4096
// positions and marks the changes unknown; from then on nothing is noted until restartChanges.
void Table::noteChanged(size_t position) {
  if (changes_.positions.size() >= kMaxNotedChanges) changesKnown_ = false;
  if (changesKnown_) changes_.positions.push_back(position);
}

void Table::noteShifted(size_t position) {
  changes_.shiftedFrom = std::min(changes_.shiftedFrom, position);
}

const xlsx::RecordChanges* Table::changesSince(uint64_t version) const {
  return changesKnown_ && changesBase_ == version ? &changes_ : nullptr;
}

void Table::restartChanges() {
  changes_ = {};
  changesBase_ = version_;
  changesKnown_ = true;
}

void Table::touch() {
  // One sequence for every table, so that no version is ever given twice, not even to a table
  // made where a dropped one lived.
  static std::atomic<uint64_t> versions{0};
  version_ = versions.fetch_add(1, std::memory_order_relaxed) + 1;
}

// New columns make noted positions meaningless, so changes stay unknown until restartChanges.
void Table::redefine(std::vector<std::string> columns, std::vector<Record> rows) {
  touch();
  changesKnown_ = false;
  columns_ = std::move(columns);
  rows_ = std::move(rows);
  rowsNull_ = false;
  index();
}

void Table::drop() {
  touch();
  changesKnown_ = false;
  columns_.clear();
  rows_.clear();
  rowsNull_ = true;
  index();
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

// E.g. columns {"ID", "a", "ID"} sort to ("ID",0), ("ID",2), ("a",1) and keep ("ID",2) and
// ("a",1); the ID index is reset because the positions it reads may have moved.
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
  ids_.reset();
}

long Table::findByID(std::string_view id) const { return ids_.find(*this, id); }

Status Table::checkMembers(const Object& members) const {
  // Only column values reach the sheet; keys that are no column are never stored.
  for (const auto& [name, value] : members) {
    if (position(name) < 0) continue;
    if (auto fits = checkCellValue(name, value); !fits) return fits;
  }
  return {};
}

// With ID "7" held by records 2 and 5: for position 2 the scan from 3 finds 5 and refuses; for
// position 5 the first holder is 2, refused at once; npos never equals a found position, so any
// holder refuses.
Status Table::checkIDFree(std::string_view id, size_t position) const {
  const long found = findByID(id);
  if (found < 0) return {};
  if (static_cast<size_t>(found) != position) return fail(ErrorKind::Conflict, idTaken(id));
  // The first holder is this very record; a later one may hold the ID too.
  const TextFormMatch match(id);
  const Field field(*this, idColumn());
  for (size_t k = position + 1; k < rows_.size(); ++k) {
    if (match.matches(field.orNull(rows_[k]))) return fail(ErrorKind::Conflict, idTaken(id));
  }
  return {};
}

Result<size_t> Table::insert(Object members) {
  // Every check comes before touch, so a refused insert leaves the version, the records and the
  // change notes as they were.
  if (rows_.size() >= kMaxRecords) {
    return fail(ErrorKind::Conflict, "the worksheet is full: table " + text::quote(name_) +
                                         " already holds " + std::to_string(kMaxRecords) +
                                         " records, one per row below its header");
  }
  if (auto fits = checkMembers(members); !fits) return fail(fits.error());
  // A table without columns has no ID column and assigns none.
  const std::string_view idName = idColumn();
  if (!idName.empty()) {
    if (const auto given = members.find(idName); given != members.end()) {
      // A given ID keeps its value, even null, unless another record holds it.
      if (auto free = checkIDFree(textForm(given->second), std::string::npos); !free)
        return fail(free.error());
    } else {
      // E.g. integer IDs 3 and 10 give 11; nextID fails when the largest is already the greatest
      // int64_t.
      auto id = ids_.nextID(*this);
      if (!id) return fail(id.error());
      members.emplace(std::string(idName), *id);
    }
  }
  touch();
  rowsNull_ = false;
  rows_.push_back(Record::fromObject(*this, std::move(members)));
  noteChanged(rows_.size() - 1);
  ids_.appended(*this, rows_.size() - 1);
  return rows_.size() - 1;
}

Status Table::update(size_t position, Object members) {
  if (members.empty()) return {};
  if (auto fits = checkMembers(members); !fits) return fits;
  bool idChanged = false;
  const std::string_view idName = idColumn();
  if (const auto given = members.find(idName); !idName.empty() && given != members.end()) {
    const std::string id = textForm(given->second);
    // IDs compare by text form, so writing a record's own ID again is no change: no check and no
    // index reset.
    idChanged = id != textForm(Field(*this, idName).orNull(rows_[position]));
    if (idChanged) {
      if (auto free = checkIDFree(id, position); !free) return free;
    }
  }
  touch();
  noteChanged(position);
  Record& record = rows_[position];
  for (auto& [name, value] : members) record.set(*this, name, std::move(value));
  if (idChanged) ids_.reset();
  return {};
}

Result<std::vector<size_t>> Table::updateWhere(const Match& match, const Object& members) {
  std::vector<size_t> matched;
  for (size_t k = 0; k < rows_.size(); ++k) {
    if (match(rows_[k])) matched.push_back(k);
  }
  // A statement that matches no record leaves the table as it is.
  if (matched.empty() || members.empty()) return matched;
  if (auto fits = checkMembers(members); !fits) return fail(fits.error());
  const std::string_view idName = idColumn();
  const auto given = members.find(idName);
  const bool setsID = !idName.empty() && given != members.end();
  if (setsID) {
    const std::string id = textForm(given->second);
    // Two or more matched records would all take the same ID, so the statement is refused before
    // the free check.
    if (matched.size() > 1) {
      return fail(ErrorKind::Conflict, "the ID " + text::quote(id) + " would be held by " +
                                           std::to_string(matched.size()) + " records");
    }
    if (auto free = checkIDFree(id, matched.front()); !free) return fail(free.error());
  }
  touch();
  for (const size_t k : matched) {
    noteChanged(k);
    for (const auto& [name, value] : members) rows_[k].set(*this, name, value);
  }
  if (setsID) ids_.reset();
  return matched;
}

void Table::erase(size_t position) {
  touch();
  // Every record after position moves up one row, so the change is noted as a shift from there.
  noteShifted(position);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(position));
  ids_.reset();
}

size_t Table::eraseWhere(const Match& match) {
  // A statement that matches no record leaves the table as it is.
  const auto first = std::find_if(rows_.begin(), rows_.end(), match);
  if (first == rows_.end()) return 0;
  touch();
  // The first match is where records start to move; remove_if calls match again, so it must answer
  // the same for each record both times.
  noteShifted(static_cast<size_t>(first - rows_.begin()));
  // remove_if keeps the order of the records that stay.
  const auto removed = std::remove_if(rows_.begin(), rows_.end(), match);
  const size_t count = static_cast<size_t>(rows_.end() - removed);
  rows_.erase(removed, rows_.end());
  ids_.reset();
  return count;
}

}  // namespace gridmill::excel
