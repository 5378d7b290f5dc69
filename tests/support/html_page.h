// A strict reader of plbexp's web page, for the tests and the fuzz target: it
// takes the page apart as a browser would (elements, attributes, text with its
// character references resolved) and refuses anything the page must never hold:
// a '<' that starts no element the page uses, an '&' that is no reference the
// export writes, a '>' or a control byte in a text, an element out of its place
// (a <td> outside a row, a <section> inside a table), an end tag that closes
// another element, an element left open. Header-only, so that the fuzz target
// needs nothing of the test support library.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plebix::test::html {

struct Node {
  std::string name;  // empty for a text
  std::map<std::string, std::string> attributes;
  std::string text;  // a text node's characters, references resolved
  std::vector<std::unique_ptr<Node>> children;

  // The characters of every text below, in order.
  std::string all_text() const {
    if (name.empty()) return text;
    std::string out;
    for (const auto& child : children) out += child->all_text();
    return out;
  }
  // The elements below with this name, in document order.
  std::vector<const Node*> all(std::string_view element) const {
    std::vector<const Node*> found;
    collect(element, found);
    return found;
  }
  // The element children, text left out.
  std::vector<const Node*> elements() const {
    std::vector<const Node*> out;
    for (const auto& child : children) {
      if (!child->name.empty()) out.push_back(child.get());
    }
    return out;
  }
  std::string attribute(const std::string& key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
  }

 private:
  void collect(std::string_view element, std::vector<const Node*>& found) const {
    for (const auto& child : children) {
      if (child->name == element) found.push_back(child.get());
      child->collect(element, found);
    }
  }
};

struct Page {
  std::unique_ptr<Node> root;  // the <html> element
  std::string error;           // why the page was refused; empty when it was read
  explicit operator bool() const { return root != nullptr; }
};

namespace detail {

// The parents each element of the page may have.
inline const std::map<std::string, std::vector<std::string>, std::less<>>& parents() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
      {"html", {""}},          {"head", {"html"}},
      {"body", {"html"}},      {"meta", {"head"}},
      {"title", {"head"}},     {"style", {"head"}},
      {"h1", {"body"}},        {"section", {"body"}},
      {"p", {"body", "section"}}, {"h2", {"section"}},
      {"b", {"p"}},            {"table", {"section"}},
      {"thead", {"table"}},    {"tbody", {"table"}},
      {"tfoot", {"table"}},    {"tr", {"thead", "tbody", "tfoot"}},
      {"th", {"tr"}},          {"td", {"tr"}},
      {"svg", {"td"}},         {"rect", {"svg"}},
  };
  return table;
}

inline bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

class Reader {
 public:
  explicit Reader(std::string_view s) : m_s(s) {}

  Page read() {
    Page page;
    constexpr std::string_view doctype = "<!DOCTYPE html>\n";
    if (!m_s.starts_with(doctype)) return fail("no <!DOCTYPE html> line first");
    m_at = doctype.size();
    auto document = std::make_unique<Node>();
    document->name = "#document";
    std::vector<Node*> open = {document.get()};
    while (m_at < m_s.size()) {
      if (m_s[m_at] != '<') {
        std::string text;
        if (!read_text(text)) return fail(m_error);
        if (open.size() == 1) {
          // Between the elements of the document itself only line breaks.
          if (text.find_first_not_of('\n') != std::string::npos) return fail("text outside <html>");
          continue;
        }
        auto node = std::make_unique<Node>();
        node->text = std::move(text);
        open.back()->children.push_back(std::move(node));
        continue;
      }
      ++m_at;
      const bool end = m_at < m_s.size() && m_s[m_at] == '/';
      if (end) ++m_at;
      const std::string name = read_name();
      if (name.empty()) return fail("a '<' that starts no element");
      const auto allowed = parents().find(name);
      if (allowed == parents().end()) return fail("an element the page never has: <" + name + ">");
      if (end) {
        if (m_at >= m_s.size() || m_s[m_at] != '>') return fail("</" + name + " not ended by '>'");
        ++m_at;
        if (open.size() < 2 || open.back()->name != name) {
          return fail("</" + name + "> closes <" + (open.size() < 2 ? std::string("nothing") : open.back()->name) +
                      ">");
        }
        open.pop_back();
        continue;
      }
      auto node = std::make_unique<Node>();
      node->name = name;
      const std::string parent = open.size() == 1 ? "" : open.back()->name;
      bool placed = false;
      for (const std::string& p : allowed->second) placed = placed || p == parent;
      if (!placed) return fail("<" + name + "> inside <" + parent + ">");
      bool self_closed = false;
      if (!read_attributes(*node, self_closed)) return fail(m_error);
      Node* added = node.get();
      open.back()->children.push_back(std::move(node));
      if (name == "style") {
        // Raw text up to its end tag; the sheet itself writes no '<'.
        const std::size_t close = m_s.find("</style>", m_at);
        if (close == std::string_view::npos) return fail("<style> never ends");
        const std::string_view sheet = m_s.substr(m_at, close - m_at);
        if (sheet.find('<') != std::string_view::npos) return fail("a '<' in the style sheet");
        auto text = std::make_unique<Node>();
        text->text = std::string(sheet);
        added->children.push_back(std::move(text));
        m_at = close + 8;
        continue;
      }
      if (name == "meta" || self_closed) continue;  // void, or a foreign element closed in place
      open.push_back(added);
    }
    if (open.size() != 1) return fail("<" + open.back()->name + "> is never closed");
    if (document->children.size() != 1 || document->children.front()->name != "html") {
      return fail("not one <html> element");
    }
    page.root = std::move(document->children.front());
    return page;
  }

 private:
  Page fail(std::string why) {
    Page page;
    page.error = why + " at byte " + std::to_string(m_at);
    return page;
  }

  std::string read_name() {
    const std::size_t start = m_at;
    while (m_at < m_s.size() && is_name_char(m_s[m_at])) ++m_at;
    return std::string(m_s.substr(start, m_at - start));
  }

  // Text up to the next '<': references resolved, no '>' and no control but LF.
  bool read_text(std::string& out) {
    while (m_at < m_s.size() && m_s[m_at] != '<') {
      if (!read_character(out, '>')) return false;
    }
    return true;
  }

  bool read_character(std::string& out, char forbidden) {
    const char c = m_s[m_at];
    const auto b = static_cast<unsigned char>(c);
    if (c == forbidden) {
      m_error = std::string("a raw '") + c + "'";
      return false;
    }
    if ((b < 0x20 && c != '\n') || b == 0x7F) {
      m_error = "a control byte " + std::to_string(b);
      return false;
    }
    if (c != '&') {
      out += c;
      ++m_at;
      return true;
    }
    static const std::pair<std::string_view, char> references[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}};
    for (const auto& [reference, character] : references) {
      if (m_s.substr(m_at, reference.size()) == reference) {
        out += character;
        m_at += reference.size();
        return true;
      }
    }
    m_error = "an '&' that is no reference the page writes";
    return false;
  }

  // ` name="value"` pairs up to '>' or '/>'.
  bool read_attributes(Node& node, bool& self_closed) {
    for (;;) {
      if (m_at >= m_s.size()) break;
      if (m_s[m_at] == '>') {
        ++m_at;
        return true;
      }
      if (m_s.substr(m_at, 2) == "/>") {
        m_at += 2;
        self_closed = true;
        return true;
      }
      if (m_s[m_at] != ' ') break;
      ++m_at;
      const std::string key = read_name();
      if (key.empty() || m_s.substr(m_at, 2) != "=\"") break;
      m_at += 2;
      std::string value;
      while (m_at < m_s.size() && m_s[m_at] != '"') {
        if (!read_character(value, '<')) return false;
      }
      if (m_at >= m_s.size()) break;
      ++m_at;
      if (!node.attributes.emplace(key, std::move(value)).second) {
        m_error = "the attribute " + key + " twice";
        return false;
      }
    }
    m_error = "a malformed tag <" + node.name;
    return false;
  }

  std::string_view m_s;
  std::size_t m_at = 0;
  std::string m_error;
};

}  // namespace detail

inline Page read_page(std::string_view bytes) { return detail::Reader(bytes).read(); }

}  // namespace plebix::test::html
