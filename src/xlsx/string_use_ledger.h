// StringUseLedger is the account of which worksheet parts have their string cells counted in the
// shared strings' uses. Unused entries may be reused or emptied only while every worksheet is
// counted (SharedStrings::usesComplete); a count that went wrong closes the account until the
// file is read again.
// Thread-safety: as Workbook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>

#include "xlsx/shared_strings.h"

namespace gridmill::xlsx {

class StringUseLedger {
 public:
  // Whether the string cells of a worksheet part are to be counted when it is read next.
  bool wantsCount(const std::string& part) const { return !broken_ && !isCounted(part); }
  bool isCounted(const std::string& part) const { return counted_.count(part) != 0; }
  bool broken() const { return broken_; }

  // Adds the uses counted in a part to the strings' and enters the part.
  void enter(const std::string& part, std::span<const uint32_t> uses, SharedStrings& strings);
  // Enters a part whose string cells the strings' uses count already (a new, empty worksheet, or
  // a sheet whose writer counted them).
  void markCounted(const std::string& part) { counted_.insert(part); }
  // Takes a part's uses back out of the strings' (its sheet goes).
  void remove(const std::string& part, std::span<const uint32_t> uses, SharedStrings& strings);
  // Forgets a part whose uses could not be counted again; the account closes.
  void removeUncounted(const std::string& part);
  // A count that went wrong: trust none until the file is read again.
  void close() { broken_ = true; }

  // Tells the strings whether every worksheet is counted. uncounted(i) says whether sheet i of
  // sheets is a worksheet still to be counted. The scan goes on from the first sheet found
  // uncounted last time, so that reading every sheet in order costs one pass over the sheet
  // list, not one per sheet; sheets are only appended or removed, and a removal rewinds it.
  void refresh(size_t sheets, const std::function<bool(size_t)>& uncounted, SharedStrings& strings);
  void rewind() { through_ = 0; }
  // Forgets every count (the file is read again).
  void reset();

 private:
  std::set<std::string> counted_;
  size_t through_ = 0;  // every sheet before this position is counted or needs no count
  bool broken_ = false;
};

}  // namespace gridmill::xlsx
