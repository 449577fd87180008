#include "api/record_query_answer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "api/record_filter.h"
#include "api/record_json.h"
#include "api/record_page.h"
#include "json/writer.h"

namespace gridmill::api {

namespace {

// The records an equality filter of the query may select, ascending, when an index of its
// column is kept; nothing otherwise.
std::optional<std::span<const uint32_t>> equalityCandidates(const excel::Table& table,
                                                            const RecordQuery& query,
                                                            EqualityIndexes& indexes) {
  for (const FilterTerm& term : query.filters) {
    if (term.op == FilterOperator::Equal) return indexes.find(table, term.column, term.value);
  }
  return std::nullopt;
}

// How far ahead of its test a record's values are asked for.
constexpr size_t kPrefetchDistance = 8;

// The records of the window among those the filter selects, visited in the order positionAt(k)
// gives for k from 0; gives how many it selects in all.
template <class PositionAt>
size_t selectPage(const excel::Table& table, const RecordFilter& filter, size_t n,
                  PositionAt positionAt, const RecordQuery& query,
                  std::vector<const excel::Record*>& page) {
  const size_t begin = query.offset;
  const size_t end = query.limit ? begin + std::min(*query.limit, SIZE_MAX - begin) : SIZE_MAX;
  size_t selected = 0;
  for (size_t k = 0; k < n; ++k) {
    if (k + kPrefetchDistance < n) filter.prefetch(table.at(positionAt(k + kPrefetchDistance)));
    const excel::Record& record = table.at(positionAt(k));
    if (!filter.matches(record)) continue;
    if (selected >= begin && selected < end) page.push_back(&record);
    ++selected;
  }
  return selected;
}

std::string encodePage(const excel::Table& table, const RecordQuery& query,
                       const std::vector<const excel::Record*>& page) {
  std::string body;
  json::Writer out(body);
  const auto writeAll = [&](RecordWriter& records) {
    out.raw('[');
    for (size_t k = 0; k < page.size(); ++k) {
      if (k > 0) out.raw(',');
      records.write(*page[k]);
    }
    out.raw(']');
  };
  if (query.fields) {
    RecordWriter records(table, out, *query.fields);
    writeAll(records);
  } else {
    RecordWriter records(table, out);
    writeAll(records);
  }
  out.finish();
  return body;
}

}  // namespace

RecordQueryAnswer answerRecordQuery(const excel::Table& table, const RecordQuery& query,
                                    std::string_view path, QueryCaches& caches) {
  RecordQueryAnswer answer;
  if (table.rowsAreNull()) {
    answer.body = "null";
    return answer;
  }
  const RecordFilter filter(table, query.filters);
  std::vector<const excel::Record*> page;
  if (filter.selectsEverything()) {
    // Every record is selected: the page is a slice, of the table or of its sorted order.
    answer.total = table.size();
    const PageWindow window = pageWindow(query, answer.total);
    page.reserve(window.end - window.begin);
    if (query.sort.empty()) {
      for (size_t k = window.begin; k < window.end; ++k) page.push_back(&table.at(k));
    } else {
      for (const uint32_t k : caches.sorts.window(table, query.sort, window.begin, window.end)) {
        page.push_back(&table.at(k));
      }
    }
  } else if (query.sort.empty()) {
    if (const auto candidates = equalityCandidates(table, query, caches.equalities)) {
      // Only the records an equality filter's index gives can be selected (the filter tests
      // each: text forms that only hash alike drop out).
      answer.total = selectPage(
          table, filter, candidates->size(), [&](size_t k) { return (*candidates)[k]; }, query,
          page);
    } else {
      answer.total = selectPage(
          table, filter, table.size(), [](size_t k) { return k; }, query, page);
    }
  } else {
    const SortCache::Order order = caches.sorts.order(table, query.sort);
    answer.total = selectPage(
        table, filter, table.size(), [&](size_t k) { return (*order)[k]; }, query, page);
  }
  answer.body = encodePage(table, query, page);
  answer.links = pageLinks(path, query, answer.total);
  return answer;
}

}  // namespace gridmill::api
