/*
 * Keeps the account of which worksheet parts have their string uses added into the shared strings'
 * totals. enter adds a part's counts, remove takes them back use by use, and refresh tells the
 * strings whether every worksheet is counted.
 */
#include "xlsx/string_use_ledger.h"

namespace gridmill::xlsx {

void StringUseLedger::enter(const std::string& part, std::span<const uint32_t> uses,
                            SharedStrings& strings) {
  std::vector<uint32_t>& total = strings.uses();
  // uses must be no longer than the strings' totals.
  for (size_t i = 0; i < uses.size(); ++i) total[i] += uses[i];
  counted_.insert(part);
}

void StringUseLedger::remove(const std::string& part, std::span<const uint32_t> uses,
                             SharedStrings& strings) {
  for (size_t i = 0; i < uses.size(); ++i) {
    for (uint32_t n = 0; n < uses[i]; ++n) strings.dropUse(static_cast<uint32_t>(i));
  }
  counted_.erase(part);
}

void StringUseLedger::removeUncounted(const std::string& part) {
  broken_ = true;
  counted_.erase(part);
}

void StringUseLedger::refresh(size_t sheets, const std::function<bool(size_t)>& uncounted,
                              SharedStrings& strings) {
  size_t i = through_;
  while (i < sheets && !uncounted(i)) ++i;
  through_ = i;
  // With 3 sheets and sheet 1 uncounted, the scan stops at 1, so the count is not complete.
  strings.setUsesComplete(!broken_ && i == sheets);
}

void StringUseLedger::reset() {
  counted_.clear();
  through_ = 0;
  broken_ = false;
}

}  // namespace gridmill::xlsx
