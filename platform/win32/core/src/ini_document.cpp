#include "ini_document.h"

#include "win32core/cstring.h"

namespace win32::detail {

namespace {
constexpr std::size_t npos = static_cast<std::size_t>(-1);
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
}  // namespace

std::u16string TrimBlanks(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

IniDocument::IniDocument(std::u16string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string_view::npos) end = text.size();
    Line line;
    line.text = std::u16string(text.substr(pos, end - pos));
    const std::u16string trimmed = TrimBlanks(line.text);
    if (!trimmed.empty() && trimmed[0] == u'[') {
      const std::size_t close = trimmed.find(u']');
      line.kind = Line::Kind::Section;
      line.name = TrimBlanks(std::u16string_view(trimmed).substr(1, close == npos ? npos : close - 1));
    } else if (!trimmed.empty() && trimmed[0] != u';') {
      // A line without '=' is a key with an empty value.
      const std::size_t eq = trimmed.find(u'=');
      line.kind = Line::Kind::Entry;
      line.name = TrimBlanks(std::u16string_view(trimmed).substr(0, eq));
      if (eq != npos) line.value = std::u16string(std::u16string_view(trimmed).substr(eq + 1));
    }
    m_lines.push_back(std::move(line));
    // One line break: CR LF, LF, or a lone CR.
    if (end < text.size()) end += (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1;
    pos = end;
  }
}

std::size_t IniDocument::FindSection(std::u16string_view section) const {
  // Names in the file are trimmed, so the name asked for is too.
  const std::u16string wanted = TrimBlanks(section);
  for (std::size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i].kind == Line::Kind::Section && EqualsNoCase(m_lines[i].name, wanted)) return i;
  return npos;
}

std::size_t IniDocument::SectionEnd(std::size_t headerLine) const {
  std::size_t i = headerLine + 1;
  while (i < m_lines.size() && m_lines[i].kind != Line::Kind::Section) ++i;
  return i;
}

bool IniDocument::HasSection(std::u16string_view section) const { return FindSection(section) != npos; }

std::optional<std::u16string> IniDocument::Get(std::u16string_view section, std::u16string_view key) const {
  const std::size_t s = FindSection(section);
  if (s == npos) return std::nullopt;
  const std::u16string wanted = TrimBlanks(key);
  for (std::size_t i = s + 1, e = SectionEnd(s); i < e; ++i) {
    const Line& l = m_lines[i];
    if (l.kind != Line::Kind::Entry || !EqualsNoCase(l.name, wanted)) continue;
    std::u16string v = TrimBlanks(l.value);
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return v;
  }
  return std::nullopt;
}

std::vector<std::u16string> IniDocument::SectionNames() const {
  std::vector<std::u16string> out;
  for (const Line& l : m_lines)
    if (l.kind == Line::Kind::Section) out.push_back(l.name);
  return out;
}

std::vector<std::u16string> IniDocument::KeyNames(std::u16string_view section) const {
  std::vector<std::u16string> out;
  const std::size_t s = FindSection(section);
  if (s == npos) return out;
  for (std::size_t i = s + 1, e = SectionEnd(s); i < e; ++i)
    if (m_lines[i].kind == Line::Kind::Entry) out.push_back(m_lines[i].name);
  return out;
}

void IniDocument::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  Line entry;
  entry.kind = Line::Kind::Entry;
  entry.name = TrimBlanks(key);
  entry.value = std::u16string(value);
  entry.text = entry.name + u"=" + entry.value;
  std::size_t s = FindSection(section);
  if (s == npos) {
    Line header;
    header.kind = Line::Kind::Section;
    header.name = TrimBlanks(section);
    header.text = u"[" + header.name + u"]";
    m_lines.push_back(std::move(header));
    m_lines.push_back(std::move(entry));
    return;
  }
  const std::size_t e = SectionEnd(s);
  std::size_t lastEntry = s;
  for (std::size_t i = s + 1; i < e; ++i) {
    Line& l = m_lines[i];
    if (l.kind != Line::Kind::Entry) continue;
    lastEntry = i;
    if (EqualsNoCase(l.name, entry.name)) {
      l.value = entry.value;
      l.text = l.name + u"=" + l.value;
      return;
    }
  }
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), std::move(entry));
}

bool IniDocument::DeleteKey(std::u16string_view section, std::u16string_view key) {
  const std::size_t s = FindSection(section);
  if (s == npos) return false;
  const std::u16string wanted = TrimBlanks(key);
  for (std::size_t i = s + 1, e = SectionEnd(s); i < e; ++i) {
    if (m_lines[i].kind == Line::Kind::Entry && EqualsNoCase(m_lines[i].name, wanted)) {
      m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

bool IniDocument::DeleteSection(std::u16string_view section) {
  const std::size_t s = FindSection(section);
  if (s == npos) return false;
  m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(s),
                m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(s)));
  return true;
}

std::u16string IniDocument::Text() const {
  std::u16string out;
  for (const Line& l : m_lines) {
    out += l.text;
    out += u"\r\n";
  }
  return out;
}

}  // namespace win32::detail
