// SharedStrings is a workbook's shared string table: the texts that string cells refer to by
// index, as their cells display them (rich text runs joined, phonetic runs left out, the _xHHHH_
// escapes of control characters decoded). For writing, it counts the cells that use each entry,
// finds or adds entries for new texts, reuses the entries no cell uses any more, and writes the
// part again: rich entries as they were, unused entries emptied, so that the table does not grow
// over many saves.
// Thread-safety: a plain value; concurrent reads are safe, writes need outside locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "os/large_buffer.h"

namespace gridmill::xlsx {

class XmlScanner;

class SharedStrings {
 public:
  // Reads the shared strings part; the error describes the damage.
  Status parse(std::string_view xml);

  size_t size() const { return spans_.size(); }
  std::string_view text(size_t i) const {
    return {arena_.data() + spans_[i].offset, spans_[i].length};
  }

  // The number of cells using each entry, kept by the workbook; usesComplete() says whether
  // every sheet has been counted, and only then are unused entries reused or emptied.
  std::vector<uint32_t>& uses() { return uses_; }
  void setUsesComplete(bool complete) {
    if (complete != usesComplete_) allTouched_ = true;
    usesComplete_ = complete;
  }
  bool usesComplete() const { return usesComplete_; }
  // One cell more, or one fewer, uses entry i.
  void addUse(uint32_t i) {
    if (uses_[i]++ == 0) touch(i);
  }
  void dropUse(uint32_t i);

  // The entry of a plain text, added (or put into an unused entry) when there is none, with one
  // use counted for it.
  uint32_t use(std::string_view text);

  // Whether the table changed since it was read or last written.
  bool changed() const { return changed_; }
  // The part's XML; clears changed().
  void write(os::LargeBuffer& out);

  // The part's XML in pieces, for writing it in runs of entries: the entries it lists
  // (trailing unused ones left out), the XML before the first entry, and entries' items.
  size_t writtenEntries() const;
  std::string headXml(size_t entries) const;
  static constexpr std::string_view kTailXml = "</sst>";
  void appendItems(std::string& out, size_t from, size_t to) const;
  // The entries whose item may differ from the last write, in any order and possibly repeated,
  // unless any may (allTouched()).
  const std::vector<uint32_t>& touched() const { return touched_; }
  bool allTouched() const { return allTouched_; }
  // Ends a write made of the pieces above: drops what emptied entries held and clears changed()
  // and touched().
  void finishWrite();

 private:
  struct Span {
    size_t offset;
    size_t length;
  };
  void reserveItems(const XmlScanner& root, size_t xmlSize);
  bool readPlainItem(std::string_view xml, size_t& pos);
  size_t hashOf(std::string_view s) const;
  void buildIndex();
  void touch(uint32_t i);
  void compact();
  void indexInsert(uint32_t entry);
  void indexErase(uint32_t entry);
  int64_t indexFind(std::string_view s) const;

  os::LargeBuffer arena_;
  os::LargeArray<Span> spans_;
  std::map<uint32_t, std::string> rich_;  // the inner XML of entries that are more than one <t>
  std::vector<uint32_t> uses_;
  bool usesComplete_ = false;
  bool changed_ = false;
  std::vector<uint32_t> touched_;
  bool allTouched_ = true;
  // Open-addressed index of the plain entries by text: entry + 1, 0 for an empty place.
  std::vector<uint32_t> index_;
  size_t indexed_ = 0;
  std::vector<uint32_t> unused_;  // candidates for reuse, checked again when taken
  bool unusedScanned_ = false;
  std::string scratch_;
};

// Appends a text of a string item or cell with its XML references and its _xHHHH_ escapes
// decoded. Returns false when a reference is malformed.
bool appendStringText(std::string& out, std::string_view raw, bool cdata);

// Appends a text as the content of a <t> element: XML escapes, _xHHHH_ escapes for the control
// characters XML cannot hold (and for a literal _xHHHH_), CR as a character reference.
void appendEscapedText(std::string& out, std::string_view text);
// Whether a <t> holding the text needs xml:space="preserve".
bool needsPreserve(std::string_view text);

}  // namespace gridmill::xlsx
