#include "xlsx/package_parts.h"

#include <charconv>
#include <pugixml.hpp>

#include "text/text.h"

namespace gridmill::xlsx {

namespace {

std::string_view localName(const char* qualified) {
  std::string_view n(qualified);
  const size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && localName(n.name()) == name) return n;
  }
  return {};
}

pugi::xml_attribute attribute(pugi::xml_node node, std::string_view name, bool prefixed = false) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view q(a.name());
    if (localName(a.name()) == name && (!prefixed || q.find(':') != std::string_view::npos))
      return a;
  }
  return {};
}

Result<pugi::xml_node> parseRoot(pugi::xml_document& doc, std::string_view xml,
                                 std::string_view rootName) {
  const pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
  if (!r) return fail(std::string(r.description()) + " at offset " + std::to_string(r.offset));
  pugi::xml_node root = doc.document_element();
  if (!root || localName(root.name()) != rootName)
    return fail("the root element is not " + std::string(rootName));
  return root;
}

bool parseInt(std::string_view s, int& value) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string percentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && text::hexDigitValue(s[i + 1]) >= 0 &&
        text::hexDigitValue(s[i + 2]) >= 0) {
      out.push_back(
          static_cast<char>(text::hexDigitValue(s[i + 1]) * 16 + text::hexDigitValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

std::string relationshipsPartOf(std::string_view part) {
  const size_t slash = part.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? "" : part.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

std::string resolveTarget(std::string_view sourcePart, std::string_view target) {
  std::string path;
  const std::string decoded = percentDecoded(target);
  if (!decoded.empty() && decoded[0] == '/') {
    path = decoded.substr(1);
  } else {
    const size_t slash = sourcePart.rfind('/');
    if (slash != std::string_view::npos) path = std::string(sourcePart.substr(0, slash + 1));
    path += decoded;
  }
  // Normalise "." and ".." segments.
  std::vector<std::string> segments;
  size_t i = 0;
  while (i <= path.size()) {
    const size_t slash = path.find('/', i);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string segment = path.substr(i, end - i);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string::npos) break;
    i = slash + 1;
  }
  std::string out;
  for (const std::string& s : segments) {
    if (!out.empty()) out.push_back('/');
    out += s;
  }
  return out;
}

bool relationshipIs(std::string_view type, std::string_view name) {
  return type.size() > name.size() && type.ends_with(name) &&
         type[type.size() - name.size() - 1] == '/';
}

Result<std::vector<Relationship>> parseRelationships(std::string_view xml,
                                                     std::string_view sourcePart) {
  pugi::xml_document doc;
  auto root = parseRoot(doc, xml, "Relationships");
  if (!root) return fail(root.error());
  std::vector<Relationship> out;
  for (pugi::xml_node n = root->first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || localName(n.name()) != "Relationship") continue;
    Relationship r;
    r.id = attribute(n, "Id").value();
    r.type = attribute(n, "Type").value();
    const std::string_view mode = attribute(n, "TargetMode").value();
    if (mode != "External") r.target = resolveTarget(sourcePart, attribute(n, "Target").value());
    out.push_back(std::move(r));
  }
  return out;
}

Result<WorkbookInfo> parseWorkbookPart(std::string_view xml) {
  pugi::xml_document doc;
  auto root = parseRoot(doc, xml, "workbook");
  if (!root) return fail(root.error());
  WorkbookInfo info;
  if (pugi::xml_node pr = child(*root, "workbookPr")) {
    const std::string_view v = attribute(pr, "date1904").value();
    info.date1904 = v == "1" || v == "true";
  }
  for (pugi::xml_node n = child(*root, "sheets").first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || localName(n.name()) != "sheet") continue;
    SheetEntry s;
    s.name = attribute(n, "name").value();
    s.relationshipId = attribute(n, "id", true).value();
    info.sheets.push_back(std::move(s));
  }
  return info;
}

Result<StyleInfo> parseStyles(std::string_view xml) {
  pugi::xml_document doc;
  auto root = parseRoot(doc, xml, "styleSheet");
  if (!root) return fail(root.error());
  StyleInfo info;
  for (pugi::xml_node n = child(*root, "numFmts").first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || localName(n.name()) != "numFmt") continue;
    int id;
    if (parseInt(attribute(n, "numFmtId").value(), id))
      info.customCodes[id] = attribute(n, "formatCode").value();
  }
  for (pugi::xml_node n = child(*root, "cellXfs").first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || localName(n.name()) != "xf") continue;
    int id = 0;
    if (!parseInt(attribute(n, "numFmtId").value(), id)) id = 0;
    info.cellFormatNumberFormats.push_back(id);
  }
  return info;
}

}  // namespace gridmill::xlsx
