#include "xlsx/xml_scanner.h"

#include <cstring>

#include "text/text.h"

namespace gridmill::xlsx {

namespace {

bool isNameChar(unsigned char c) {
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == ':' || c == '-' || c == '.';
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::string_view localPart(std::string_view qualified) {
  const size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The position of c in p[0, n), or n. Most spans in a sheet are a few bytes long, where a loop
// beats the call to memchr.
size_t findByte(const char* p, size_t n, char c) {
  const size_t head = n < 24 ? n : 24;
  for (size_t i = 0; i < head; ++i) {
    if (p[i] == c) return i;
  }
  if (head == n) return n;
  const void* q = std::memchr(p + head, c, n - head);
  return q == nullptr ? n : static_cast<size_t>(static_cast<const char*>(q) - p);
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

XmlScanner::Token XmlScanner::fail(const char* what) {
  error_ = what;
  done_ = true;
  return Token::Error;
}

std::string XmlScanner::error() const {
  return std::string(error_ != nullptr ? error_ : "no error") + " at offset " +
         std::to_string(begin_);
}

XmlScanner::Token XmlScanner::next() {
  if (error_ != nullptr) return Token::Error;
  if (pendingEnd_) {
    pendingEnd_ = false;
    stack_.pop_back();
    rootClosed_ = stack_.empty();
    return Token::End;
  }
  for (;;) {
    if (done_) return Token::Done;
    begin_ = pos_;
    if (pos_ >= doc_.size()) {
      if (!stack_.empty()) return fail("unexpected end of document");
      done_ = true;
      return Token::Done;
    }
    if (doc_[pos_] != '<') {
      const size_t end = pos_ + findByte(doc_.data() + pos_, doc_.size() - pos_, '<');
      text_ = doc_.substr(pos_, end - pos_);
      cdata_ = false;
      pos_ = end;
      return Token::Text;
    }
    if (pos_ + 1 >= doc_.size()) return fail("unexpected end of document");
    const char c = doc_[pos_ + 1];
    if (c == '/') return endTag();
    if (c == '!' || c == '?') {
      if (doc_.compare(pos_, 9, "<![CDATA[") == 0) {
        const size_t end = doc_.find("]]>", pos_ + 9);
        if (end == std::string_view::npos) return fail("unterminated CDATA section");
        text_ = doc_.substr(pos_ + 9, end - pos_ - 9);
        cdata_ = true;
        pos_ = end + 3;
        if (stack_.empty()) return fail("text outside the root element");
        return Token::Text;
      }
      if (!skipMarkup()) return Token::Error;
      continue;
    }
    return startTag();
  }
}

bool XmlScanner::skipMarkup() {
  const std::string_view rest = doc_.substr(pos_);
  size_t end;
  if (rest.starts_with("<!--")) {
    end = doc_.find("-->", pos_ + 4);
    if (end == std::string_view::npos) return fail("unterminated comment"), false;
    pos_ = end + 3;
  } else if (rest.starts_with("<?")) {
    end = doc_.find("?>", pos_ + 2);
    if (end == std::string_view::npos) return fail("unterminated processing instruction"), false;
    pos_ = end + 2;
  } else if (rest.starts_with("<!DOCTYPE")) {
    // The declaration may hold an internal subset in brackets; its declarations are not used.
    int brackets = 0;
    size_t i = pos_ + 9;
    for (; i < doc_.size(); ++i) {
      const char c = doc_[i];
      if (c == '[') ++brackets;
      if (c == ']') --brackets;
      if (c == '>' && brackets <= 0) break;
    }
    if (i >= doc_.size()) return fail("unterminated document type declaration"), false;
    pos_ = i + 1;
  } else {
    return fail("unknown markup"), false;
  }
  return true;
}

XmlScanner::Token XmlScanner::startTag() {
  size_t i = pos_ + 1;
  const size_t nameBegin = i;
  size_t localBegin = i;
  while (i < doc_.size() && isNameChar(static_cast<unsigned char>(doc_[i]))) {
    if (doc_[i] == ':') localBegin = i + 1;
    ++i;
  }
  if (i == nameBegin) return fail("malformed tag");
  const std::string_view qualified = doc_.substr(nameBegin, i - nameBegin);
  const std::string_view local = doc_.substr(localBegin, i - localBegin);
  const size_t attributesBegin = i;
  // Find the end of the tag, stepping over quoted values, which may hold '>'.
  for (;;) {
    if (i >= doc_.size()) return fail("unterminated tag");
    const char c = doc_[i];
    if (c == '>') break;
    if (c == '"' || c == '\'') {
      const size_t q = i + 1 + findByte(doc_.data() + i + 1, doc_.size() - i - 1, c);
      if (q >= doc_.size()) return fail("unterminated attribute value");
      i = q + 1;
      continue;
    }
    if (c == '<') return fail("'<' inside a tag");
    ++i;
  }
  selfClosing_ = doc_[i - 1] == '/' && i - 1 >= attributesBegin;
  attributes_ = doc_.substr(attributesBegin, i - attributesBegin - (selfClosing_ ? 1 : 0));
  if (!attributes_.empty() && !isSpace(attributes_[0])) return fail("malformed tag");
  pos_ = i + 1;
  if (stack_.size() >= kMaxDepth) return fail("elements nested too deeply");
  if (stack_.empty() && rootClosed_) return fail("content after the root element");
  stack_.push_back(qualified);
  name_ = local;
  pendingEnd_ = selfClosing_;
  return Token::Start;
}

XmlScanner::Token XmlScanner::endTag() {
  size_t i = pos_ + 2;
  const size_t nameBegin = i;
  while (i < doc_.size() && isNameChar(static_cast<unsigned char>(doc_[i]))) ++i;
  const std::string_view qualified = doc_.substr(nameBegin, i - nameBegin);
  while (i < doc_.size() && isSpace(doc_[i])) ++i;
  if (i >= doc_.size() || doc_[i] != '>') return fail("malformed end tag");
  if (stack_.empty() || !sameName(stack_.back(), qualified)) return fail("mismatched end tag");
  stack_.pop_back();
  rootClosed_ = stack_.empty();
  name_ = localPart(qualified);
  selfClosing_ = false;
  pos_ = i + 1;
  return Token::End;
}

bool XmlScanner::attribute(std::string_view localName, std::string_view& raw) const {
  bool found = false;
  forEachAttribute([&](std::string_view name, std::string_view value) {
    if (!found && name == localName) {
      raw = value;
      found = true;
    }
  });
  return found;
}

bool XmlScanner::skipElement() {
  const size_t target = stack_.size() - 1;
  for (;;) {
    const Token t = next();
    if (t == Token::Error || t == Token::Done) return false;
    if (t == Token::End && stack_.size() == target) return true;
  }
}

bool appendDecoded(std::string& out, std::string_view raw) {
  size_t i = 0;
  while (i < raw.size()) {
    const size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      return true;
    }
    out.append(raw.substr(i, amp - i));
    const size_t semi = raw.find(';', amp + 1);
    if (semi == std::string_view::npos || semi - amp > 12) return false;
    const std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
    if (ref == "lt") {
      out.push_back('<');
    } else if (ref == "gt") {
      out.push_back('>');
    } else if (ref == "amp") {
      out.push_back('&');
    } else if (ref == "quot") {
      out.push_back('"');
    } else if (ref == "apos") {
      out.push_back('\'');
    } else if (ref.size() >= 2 && ref[0] == '#') {
      char32_t code = 0;
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 8) return false;
      for (const char c : digits) {
        const int d = hex ? text::hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return false;
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(d);
      }
      if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
      text::appendRune(out, code);
    } else {
      return false;
    }
    i = semi + 1;
  }
  return true;
}

}  // namespace gridmill::xlsx
