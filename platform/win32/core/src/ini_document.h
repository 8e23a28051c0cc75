// A parsed INI text, kept line by line so that edits leave every other line
// (comments, spacing, unknown lines) as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32::detail {

class IniDocument {
 public:
  explicit IniDocument(std::u16string_view text = {});

  // First section named `section` (case-insensitive, blanks around the name
  // ignored), first key named `key` in it (case-insensitive); a line
  // without '=' is a key with an empty value. The value is trimmed of blanks and tabs, and a
  // pair of matching quotes around it is removed.
  std::optional<std::u16string> Get(std::u16string_view section, std::u16string_view key) const;
  std::vector<std::u16string> SectionNames() const;
  // Key names of the first section of that name; empty when there is none.
  std::vector<std::u16string> KeyNames(std::u16string_view section) const;
  bool HasSection(std::u16string_view section) const;

  void Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  // False when there was nothing to delete (the document is unchanged).
  bool DeleteKey(std::u16string_view section, std::u16string_view key);
  bool DeleteSection(std::u16string_view section);

  // The lines joined by CR LF, with a final CR LF.
  std::u16string Text() const;

 private:
  struct Line {
    enum class Kind { Other, Section, Entry } kind = Kind::Other;
    std::u16string text;  // the line as written
    std::u16string name;  // section name or key name
    std::u16string value; // raw value text after '=' (entries)
  };
  // Index of the first line of the first section named `section`, or npos.
  std::size_t FindSection(std::u16string_view section) const;
  std::size_t SectionEnd(std::size_t headerLine) const;

  std::vector<Line> m_lines;
};

// Strips blanks and tabs at both ends.
std::u16string TrimBlanks(std::u16string_view s);

}  // namespace win32::detail
