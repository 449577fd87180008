#include "xlsx/shared_strings.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "text/text.h"
#include "xlsx/xml_scanner.h"

namespace gridmill::xlsx {

namespace {

// Reads _xHHHH_ at s[i]; returns the code unit or -1.
long escapedUnit(std::string_view s, size_t i) {
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
  long unit = 0;
  for (size_t k = 2; k < 6; ++k) {
    const int d = text::hexDigitValue(s[i + k]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// Decodes the _xHHHH_ escapes in out from position from on: a code unit each, surrogate pairs
// joined, a lone surrogate shown as U+FFFD.
void decodeEscapes(std::string& out, size_t from) {
  if (out.find("_x", from) == std::string::npos) return;
  std::string decoded;
  const std::string_view s(out.data() + from, out.size() - from);
  size_t i = 0;
  while (i < s.size()) {
    const long unit = escapedUnit(s, i);
    if (unit < 0) {
      decoded.push_back(s[i++]);
      continue;
    }
    i += 7;
    char32_t c = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = escapedUnit(s, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
            (static_cast<char32_t>(low) - 0xDC00);
        i += 7;
      } else {
        c = 0xFFFD;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      c = 0xFFFD;
    }
    text::appendRune(decoded, c);
  }
  out.resize(from);
  out.append(decoded);
}

}  // namespace

bool appendStringText(std::string& out, std::string_view raw, bool cdata) {
  const size_t from = out.size();
  if (cdata) {
    out.append(raw);
  } else if (!appendDecoded(out, raw)) {
    return false;
  }
  decodeEscapes(out, from);
  return true;
}

Status SharedStrings::parse(std::string_view xml) {
  arena_.clear();
  spans_.clear();
  rich_.clear();
  uses_.clear();
  index_.clear();
  indexed_ = 0;
  unused_.clear();
  unusedScanned_ = false;
  changed_ = false;
  usesComplete_ = false;
  touched_.clear();
  allTouched_ = true;
  // The texts are never longer than the XML that holds them: room for them at once, whose pages
  // are taken only as they fill.
  arena_.reserve(xml.size());
  XmlScanner x(xml);
  // Depth of the open <t> whose text counts, or 0.
  size_t textDepth = 0;
  size_t itemDepth = 0;
  size_t itemStart = 0;
  size_t innerBegin = 0;
  bool plain = true;
  size_t texts = 0;
  bool endPending = false;  // the last token was a start tag <a/>, whose end comes next
  for (;;) {
    if (size_t pos = x.position();
        itemDepth == 0 && x.depth() == 1 && !endPending && readPlainItem(xml, pos)) {
      x.advanceTo(pos);
      if (spans_.size() >= UINT32_MAX - 1) return fail("too many shared strings");
      continue;
    }
    const XmlScanner::Token t = x.next();
    endPending = t == XmlScanner::Token::Start && x.selfClosing();
    if (t == XmlScanner::Token::Done) break;
    if (t == XmlScanner::Token::Error) return fail(x.error());
    if (t == XmlScanner::Token::Start) {
      const std::string_view name = x.name();
      if (itemDepth == 0) {
        if (x.depth() == 1) reserveItems(x, xml.size());
        if (name == "si") {
          itemDepth = x.depth();
          itemStart = arena_.size();
          innerBegin = x.position();
          plain = true;
          texts = 0;
        }
      } else if (name == "rPh") {
        plain = false;
        if (!x.skipElement()) return fail(x.error());
      } else if (name == "t") {
        textDepth = x.depth();
        if (textDepth != itemDepth + 1 || ++texts > 1) plain = false;
      } else {
        plain = false;
      }
    } else if (t == XmlScanner::Token::End) {
      if (textDepth != 0 && x.depth() < textDepth) textDepth = 0;
      if (itemDepth != 0 && x.depth() < itemDepth) {
        if (!plain) {
          rich_[static_cast<uint32_t>(spans_.size())] =
              std::string(xml.substr(innerBegin, x.tokenBegin() - innerBegin));
        }
        spans_.push_back({itemStart, arena_.size() - itemStart});
        itemDepth = 0;
      }
    } else if (t == XmlScanner::Token::Text && textDepth != 0 && x.depth() == textDepth) {
      scratch_.clear();
      if (!appendStringText(scratch_, x.text(), x.cdata()))
        return fail("malformed reference at offset " + std::to_string(x.tokenBegin()));
      arena_.append(scratch_);
    }
    if (spans_.size() >= UINT32_MAX - 1) return fail("too many shared strings");
  }
  uses_.assign(spans_.size(), 0);
  return {};
}

// Makes room for the items the root's uniqueCount announces, as far as the XML can hold them (an
// item takes at least five bytes, <si/>).
void SharedStrings::reserveItems(const XmlScanner& root, size_t xmlSize) {
  std::string_view count;
  uint64_t n = 0;
  if (!root.attribute("uniqueCount", count)) return;
  const auto r = std::from_chars(count.data(), count.data() + count.size(), n);
  if (r.ec == std::errc() && r.ptr == count.data() + count.size())
    spans_.reserve(static_cast<size_t>(std::min<uint64_t>(n, xmlSize / 5)));
}

// Reads the item at pos if it has the shape in which nearly every item comes, <si><t>text</t></si>
// with a text that holds no reference and no escape, and moves pos past it; leaves pos alone and
// returns false otherwise.
bool SharedStrings::readPlainItem(std::string_view xml, size_t& pos) {
  constexpr std::string_view kOpen = "<si><t>";
  constexpr std::string_view kClose = "</t></si>";
  if (xml.compare(pos, kOpen.size(), kOpen) != 0) return false;
  const size_t begin = pos + kOpen.size();
  size_t end = begin;
  for (; end < xml.size() && xml[end] != '<'; ++end) {
    if (xml[end] == '&' || xml[end] == '_') return false;
  }
  if (xml.compare(end, kClose.size(), kClose) != 0) return false;
  spans_.push_back({arena_.size(), end - begin});
  arena_.append(xml.substr(begin, end - begin));
  pos = end + kClose.size();
  return true;
}

void SharedStrings::dropUse(uint32_t i) {
  if (uses_[i] == 0) {
    // A count that would go below zero means the counts are not to be trusted: reuse nothing.
    usesComplete_ = false;
    return;
  }
  if (--uses_[i] != 0) return;
  touch(i);
  if (unusedScanned_) unused_.push_back(i);
}

// Beyond this many touched entries between two writes, the part is written whole.
constexpr size_t kMaxTouched = size_t{1} << 16;

void SharedStrings::touch(uint32_t i) {
  if (allTouched_) return;
  if (touched_.size() >= kMaxTouched) {
    allTouched_ = true;
    touched_.clear();
    return;
  }
  touched_.push_back(i);
}

size_t SharedStrings::hashOf(std::string_view s) const { return std::hash<std::string_view>{}(s); }

void SharedStrings::buildIndex() {
  size_t capacity = 1024;
  while (capacity < spans_.size() * 2 + 2) capacity *= 2;
  index_.assign(capacity, 0);
  indexed_ = 0;
  for (uint32_t i = 0; i < spans_.size(); ++i) {
    if (rich_.count(i) == 0 && indexFind(text(i)) < 0) indexInsert(i);
  }
}

void SharedStrings::indexInsert(uint32_t entry) {
  if ((indexed_ + 1) * 2 > index_.size()) {
    std::vector<uint32_t> old;
    old.swap(index_);
    index_.assign(old.size() * 2, 0);
    indexed_ = 0;
    for (const uint32_t e : old) {
      if (e != 0) indexInsert(e - 1);
    }
  }
  const size_t mask = index_.size() - 1;
  size_t i = hashOf(text(entry)) & mask;
  while (index_[i] != 0) i = (i + 1) & mask;
  index_[i] = entry + 1;
  ++indexed_;
}

int64_t SharedStrings::indexFind(std::string_view s) const {
  if (index_.empty()) return -1;
  const size_t mask = index_.size() - 1;
  for (size_t i = hashOf(s) & mask; index_[i] != 0; i = (i + 1) & mask) {
    if (text(index_[i] - 1) == s) return index_[i] - 1;
  }
  return -1;
}

void SharedStrings::indexErase(uint32_t entry) {
  const size_t mask = index_.size() - 1;
  size_t i = hashOf(text(entry)) & mask;
  while (index_[i] != 0 && index_[i] != entry + 1) i = (i + 1) & mask;
  if (index_[i] == 0) return;
  // Backward-shift deletion keeps every probe sequence unbroken.
  index_[i] = 0;
  --indexed_;
  for (size_t j = (i + 1) & mask; index_[j] != 0; j = (j + 1) & mask) {
    const size_t home = hashOf(text(index_[j] - 1)) & mask;
    const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (between) continue;
    index_[i] = index_[j];
    index_[j] = 0;
    i = j;
  }
}

uint32_t SharedStrings::use(std::string_view s) {
  if (index_.empty()) buildIndex();
  if (const int64_t found = indexFind(s); found >= 0) {
    addUse(static_cast<uint32_t>(found));
    return static_cast<uint32_t>(found);
  }
  changed_ = true;
  // A text that lies in the table's own storage would move when the storage grows.
  if (s.data() >= arena_.data() && s.data() < arena_.data() + arena_.size()) {
    scratch_.assign(s);
    s = scratch_;
  }
  if (usesComplete_ && !unusedScanned_) {
    for (uint32_t i = 0; i < uses_.size(); ++i) {
      if (uses_[i] == 0) unused_.push_back(i);
    }
    // Taken from the back: lowest entries first.
    std::reverse(unused_.begin(), unused_.end());
    unusedScanned_ = true;
  }
  while (usesComplete_ && !unused_.empty()) {
    const uint32_t entry = unused_.back();
    unused_.pop_back();
    if (entry >= uses_.size() || uses_[entry] != 0) continue;
    if (rich_.erase(entry) == 0) indexErase(entry);
    spans_[entry] = {arena_.size(), s.size()};
    arena_.append(s);
    uses_[entry] = 1;
    touch(entry);
    indexInsert(entry);
    return entry;
  }
  const uint32_t entry = static_cast<uint32_t>(spans_.size());
  spans_.push_back({arena_.size(), s.size()});
  arena_.append(s);
  uses_.push_back(1);
  touch(entry);
  indexInsert(entry);
  return entry;
}

size_t SharedStrings::writtenEntries() const {
  size_t entries = spans_.size();
  if (usesComplete_) {
    while (entries > 0 && uses_[entries - 1] == 0) --entries;
  }
  return entries;
}

std::string SharedStrings::headXml(size_t entries) const {
  uint64_t total = 0;
  for (size_t i = 0; i < entries; ++i) total += uses_[i];
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         "\n"
         R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count=")" +
         std::to_string(usesComplete_ ? total : entries) + R"(" uniqueCount=")" +
         std::to_string(entries) + R"(">)";
}

void SharedStrings::appendItems(std::string& out, size_t from, size_t to) const {
  for (size_t i = from; i < to; ++i) {
    const auto rich = rich_.find(static_cast<uint32_t>(i));
    if (usesComplete_ && uses_[i] == 0) {
      out += "<si><t/></si>";
    } else if (rich != rich_.end()) {
      out += "<si>" + rich->second + "</si>";
    } else {
      const std::string_view t = text(i);
      out += needsPreserve(t) ? R"(<si><t xml:space="preserve">)" : "<si><t>";
      appendEscapedText(out, t);
      out += "</t></si>";
    }
  }
}

void SharedStrings::write(os::LargeBuffer& out) {
  const size_t entries = writtenEntries();
  out.clear();
  out.append(headXml(entries));
  // In slices, so that the items pass through a small buffer.
  constexpr size_t kSlice = 4096;
  std::string items;
  for (size_t from = 0; from < entries; from += kSlice) {
    items.clear();
    appendItems(items, from, std::min(entries, from + kSlice));
    out.append(items);
  }
  out.append(kTailXml);
  finishWrite();
}

void SharedStrings::finishWrite() {
  // Drop what the emptied entries held, and the texts replaced in reused entries.
  if (usesComplete_) {
    const size_t entries = writtenEntries();
    for (size_t i = 0; i < spans_.size(); ++i) {
      if (uses_[i] != 0) continue;
      if (rich_.erase(static_cast<uint32_t>(i)) == 0 && !index_.empty())
        indexErase(static_cast<uint32_t>(i));
      spans_[i] = {0, 0};
    }
    spans_.resize(entries);
    uses_.resize(entries);
    unused_.clear();
    unusedScanned_ = false;
  }
  compact();
  changed_ = false;
  touched_.clear();
  allTouched_ = false;
}

void SharedStrings::compact() {
  size_t live = 0;
  for (const Span& s : spans_) live += s.length;
  if (arena_.size() <= 2 * live + 4096) return;
  os::LargeBuffer fresh;
  fresh.reserve(live);
  for (Span& s : spans_) {
    const size_t offset = fresh.size();
    fresh.append(arena_.view().substr(s.offset, s.length));
    s.offset = offset;
  }
  arena_ = std::move(fresh);
}

bool needsPreserve(std::string_view t) {
  if (t.empty()) return false;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return blank(t.front()) || blank(t.back());
}

void appendEscapedText(std::string& out, std::string_view t) {
  static const char* const kHex = "0123456789ABCDEF";
  for (size_t i = 0; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '_':
        // A literal _xHHHH_ would read back as the escaped character: escape its underscore.
        out += escapedUnit(t, i) >= 0 ? "_x005F_" : "_";
        break;
      case '\r':
        out += "&#13;";  // a literal CR would read back as a line feed
        break;
      case 0xEF:
        // U+FFFE and U+FFFF are no XML characters, in any form but this escape.
        if (i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(t[i + 2]) & 0xFE) == 0xBE) {
          out += static_cast<unsigned char>(t[i + 2]) == 0xBE ? "_xFFFE_" : "_xFFFF_";
          i += 2;
        } else {
          out.push_back(static_cast<char>(c));
        }
        break;
      default:
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
          out += "_x00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
          out.push_back('_');
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
}

}  // namespace gridmill::xlsx
