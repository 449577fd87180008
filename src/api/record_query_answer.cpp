#include "api/record_query_answer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "api/record_filter.h"
#include "api/record_json.h"
#include "api/record_page.h"
#include "json/writer.h"

namespace gridmill::api {

namespace {

// How far ahead of its test a record's values are asked for.
constexpr size_t kPrefetchDistance = 8;

// The records of the window among those the filter selects, visited in the order positionAt(k)
// gives for k from 0; gives how many it selects in all.
template <class PositionAt>
size_t selectPage(const excel::Table& table, const RecordFilter& filter, PositionAt positionAt,
                  const RecordQuery& query, std::vector<const excel::Record*>& page) {
  const size_t begin = query.offset;
  const size_t end = query.limit ? begin + std::min(*query.limit, SIZE_MAX - begin) : SIZE_MAX;
  size_t selected = 0;
  const size_t n = table.size();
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
                                    std::string_view path, SortCache& cache) {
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
    const SortCache::Order order = query.sort.empty() ? nullptr : cache.order(table, query.sort);
    for (size_t k = window.begin; k < window.end; ++k) {
      page.push_back(&table.at(order ? (*order)[k] : k));
    }
  } else if (query.sort.empty()) {
    answer.total = selectPage(
        table, filter, [](size_t k) { return k; }, query, page);
  } else {
    const SortCache::Order order = cache.order(table, query.sort);
    answer.total = selectPage(
        table, filter, [&](size_t k) { return (*order)[k]; }, query, page);
  }
  answer.body = encodePage(table, query, page);
  answer.links = pageLinks(path, query, answer.total);
  return answer;
}

}  // namespace gridmill::api
