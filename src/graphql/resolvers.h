// The resolvers behind the GraphQL fields of the tables: the list of table names, one record by
// ID, all records of a table, appending a record, and one column of a record. Each looks its
// table up by name when the request runs, so a table dropped after start-up answers as missing
// and a table created after start-up is listed.
//
// A record travels between a table's field and its column fields as a handle, the Integer
// position of the record in its table, never as a copy: a listing of 100,000 records hands the
// executor 100,000 integers, and each column field reads the one value it needs. Positions stay
// valid for the whole request, because the request holds the engine lock and the only change a
// GraphQL request makes is to append.
//
// Thread-safety: every function here reads or changes the engine's tables and must run while the
// caller holds the engine lock; none takes it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/value.h"
#include "excel/engine.h"

namespace gridmill::graphql {

// The creates of one request, which share one write-back: each create field appends its record,
// and the handler writes the workbook back once after the request ran. When that write-back
// fails, the request runs again in replay: each create field then appends nothing and gives
// what it gave before, its own refusal or the write-back's failure, so that every create field
// reports the failure while the records stay appended (as after any failed write-back).
// Without a batch (a null context), each create writes back at once.
class CreateBatch {
 public:
  // Whether a create appended a record, so that a write-back is due.
  bool appended() const { return appended_; }
  // Turns the batch into the replay of a failed write-back.
  void replay(Error failure);

 private:
  friend Result<Value> resolveCreate(excel::Engine&, std::string_view, const Object&, void*);
  bool appended_ = false;
  std::optional<Error> failure_;                // set in replay
  std::vector<std::optional<Error>> outcomes_;  // each create's refusal, or nothing, in order
  size_t next_ = 0;                             // the next outcome a replayed create gives
};

// The table and column behind each column field, looked up by one request once instead of once
// per record. What was found stays true while the request holds the engine lock: tables are not
// dropped, renamed or redefined then, and a GraphQL request only appends records.
class ColumnLookups {
 public:
  struct Found {
    const excel::Table* table = nullptr;  // null when the table does not exist
    std::optional<excel::Field> column;   // set when table is
  };
  // The table and column of the column field numbered field (small numbers, each column field
  // of the schema its own), looked up at its first use in the request.
  const Found& find(excel::Engine& engine, std::string_view table, std::string_view column,
                    size_t field) REQUIRES(engine.mutex()) {
    if (field < entries_.size() && entries_[field].looked) return entries_[field].found;
    return lookUp(engine, table, column, field);
  }

 private:
  const Found& lookUp(excel::Engine& engine, std::string_view table, std::string_view column,
                      size_t field) REQUIRES(engine.mutex());
  struct Entry {
    bool looked = false;
    Found found;
  };
  std::vector<Entry> entries_;
};

// What the resolvers of one request share, handed to them as the request's context.
struct RequestContext {
  CreateBatch batch;
  ColumnLookups columns;
};

// The handle of the record at a position of its table.
Value recordHandle(size_t position);
// The position a handle names, or nothing for any other value.
std::optional<size_t> handlePosition(const Value& parent);

// The names of all tables that exist now, in no defined order.
Value resolveTables(excel::Engine& engine) REQUIRES(engine.mutex());

// The first record whose ID column has the text form of the argument "id"; null when the table
// does not exist now, when no record matches, and when "id" is missing, null or the empty text.
Value resolveGet(excel::Engine& engine, std::string_view table, const Object& args)
    REQUIRES(engine.mutex());

// The table's records in order; an empty list when the table does not exist now.
Value resolveList(excel::Engine& engine, std::string_view table) REQUIRES(engine.mutex());

// Appends a record made of the arguments that name a column of the table now (a null argument
// counts as not given) through the table's insert, which gives the automatic ID when the ID
// column is not given. The workbook is written back by the request's batch (context, a
// RequestContext*), or at once without one. Errors: "table not found: %s", the insert's refusal (an
// ID another record holds, a full worksheet, a text a cell cannot hold), or the write-back's
// error, after which the record stays appended.
Result<Value> resolveCreate(excel::Engine& engine, std::string_view table, const Object& args,
                            void* context = nullptr) REQUIRES(engine.mutex());

// The text form of the record's value under the column: "<nil>" for a missing entry or null.
// Null when the parent is not the handle of a record of the table.
Value resolveColumn(excel::Engine& engine, std::string_view table, std::string_view column,
                    const Value& parent) REQUIRES(engine.mutex());
// The same as a text resolver (gql::TextResolver) of the column field numbered field: the text,
// viewed in the table or in scratch, or nothing for null. With a context (a RequestContext*),
// the table and column are looked up once per request; without one, at every call.
std::optional<std::string_view> resolveColumnText(excel::Engine& engine, std::string_view table,
                                                  std::string_view column, size_t field,
                                                  const Value& parent, void* context,
                                                  std::string& scratch) REQUIRES(engine.mutex());

// The column fields of one table's object type: the column each reads, in the order of the
// type's fields, numbered (as field above) from firstNumber on.
struct ColumnFields {
  std::string table;
  std::vector<std::string> columns;
  size_t firstNumber = 0;
};
// The same for several column fields of one record at once (a gql::TextsResolver of the type):
// texts[k] receives the text of the field at position asked[k], viewed in the table or in
// scratch[k]; all stay nothing when the parent is not the handle of a record of the table.
void resolveColumnTexts(excel::Engine& engine, const ColumnFields& fields, const Value& parent,
                        void* context, std::span<const uint32_t> asked,
                        std::span<std::optional<std::string_view>> texts,
                        std::span<std::string> scratch) REQUIRES(engine.mutex());

}  // namespace gridmill::graphql
