// Resources of the current resource library (the core's resource packs) and
// the text form of dialog templates.
#include <cstdlib>
#include <map>

#include "win32core/module.h"
#include "win32ui/afxui.h"
#include "win32ui/restemplate.h"

namespace win32ui {
namespace {

const std::map<std::string, DWORD>& StyleNames() {
  static const std::map<std::string, DWORD> names = {
      {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD}, {"WS_VISIBLE", WS_VISIBLE}, {"WS_DISABLED", WS_DISABLED},
      {"WS_CAPTION", WS_CAPTION}, {"WS_BORDER", WS_BORDER}, {"WS_SYSMENU", WS_SYSMENU}, {"WS_TABSTOP", WS_TABSTOP},
      {"WS_CLIPCHILDREN", WS_CLIPCHILDREN}, {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},
      {"WS_EX_TOPMOST", WS_EX_TOPMOST}, {"WS_EX_LAYERED", WS_EX_LAYERED},
      {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}, {"BS_CHECKBOX", BS_CHECKBOX},
      {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX}, {"BS_OWNERDRAW", BS_OWNERDRAW},
      {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT}, {"SS_NOTIFY", SS_NOTIFY},
      {"SS_CENTERIMAGE", SS_CENTERIMAGE}, {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
  };
  return names;
}

// Splits a line into words; a double-quoted word may hold blanks and \" \\ \n.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string w;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      char c = line[i++];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && i < line.size()) {
        char n = line[i++];
        w += n == 'n' ? '\n' : n;
      } else {
        w += c;
      }
    }
    out.push_back(w);
  }
  return out;
}

bool Number(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 0);
  return end && *end == 0;
}

bool Style(const std::string& s, DWORD& out) {
  out = 0;
  size_t start = 0;
  while (start <= s.size()) {
    size_t bar = s.find('|', start);
    std::string part = s.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    long v;
    auto it = StyleNames().find(part);
    if (it != StyleNames().end()) out |= it->second;
    else if (Number(part, v)) out |= static_cast<DWORD>(v);
    else return false;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return true;
}

// Options after the fixed words: style=..., exstyle=..., text=... / caption=...
bool Options(const std::vector<std::string>& w, size_t from, DWORD& style, DWORD* exStyle, std::u16string& text,
             bool addStyles) {
  for (size_t i = from; i < w.size(); ++i) {
    auto eq = w[i].find('=');
    if (eq == std::string::npos) return false;
    std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
    if (key == "style") {
      DWORD given;
      if (!Style(value, given)) return false;
      style = addStyles ? (style | given) : given;
    } else if (key == "exstyle" && exStyle) {
      if (!Style(value, *exStyle)) return false;
    } else if (key == "text" || key == "caption") {
      text = CString::FromUtf8(value).str();
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseDialogTemplate(std::string_view text, DialogTemplateData& out) {
  out = DialogTemplateData{};
  bool haveDialog = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string line(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto w = Words(line);
    if (w.empty() || w[0][0] == '#') continue;
    long n[6];
    if (w[0] == "dialog") {
      if (w.size() < 5) return false;
      for (int k = 0; k < 4; ++k)
        if (!Number(w[1 + k], n[k])) return false;
      out.x = static_cast<int>(n[0]);
      out.y = static_cast<int>(n[1]);
      out.cx = static_cast<int>(n[2]);
      out.cy = static_cast<int>(n[3]);
      out.style = WS_POPUP | WS_VISIBLE;
      if (!Options(w, 5, out.style, &out.exStyle, out.caption, false)) return false;
      haveDialog = true;
    } else if (w[0] == "control") {
      if (w.size() < 7 || !Number(w[1], n[0])) return false;
      for (int k = 0; k < 4; ++k)
        if (!Number(w[3 + k], n[1 + k])) return false;
      TemplateItem item;
      item.id = static_cast<UINT>(n[0]);
      item.className = CString::FromUtf8(w[2]).str();
      item.rect = RECT{static_cast<LONG>(n[1]), static_cast<LONG>(n[2]), static_cast<LONG>(n[1] + n[3]),
                       static_cast<LONG>(n[2] + n[4])};
      item.style = WS_CHILD | WS_VISIBLE;
      if (!Options(w, 7, item.style, nullptr, item.text, true)) return false;
      out.items.push_back(std::move(item));
    } else {
      return false;
    }
  }
  return haveDialog;
}

namespace detail {
// The current resource library through the core's resource functions.
bool ModuleBytes(UINT id, const std::u16string& type, std::vector<std::uint8_t>& out) {
  LPCWSTR t = type == u"BITMAP" ? RT_BITMAP : type == u"ICON" ? RT_ICON : type == u"DIALOG" ? RT_DIALOG : type.c_str();
  HMODULE h = AfxGetResourceHandle();
  HRSRC r = FindResourceW(h, MAKEINTRESOURCEW(id), t);
  if (!r) return false;
  HGLOBAL g = LoadResource(h, r);
  auto* p = static_cast<const std::uint8_t*>(LockResource(g));
  DWORD n = SizeofResource(h, r);
  if (!p && n) return false;
  out.assign(p, p + n);
  return true;
}
bool ModuleDialog(UINT id, DialogTemplateData& out) {
  std::vector<std::uint8_t> b;
  if (!ModuleBytes(id, u"DIALOG", b)) return false;
  return ParseDialogTemplate(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), out);
}
}  // namespace detail

}  // namespace win32ui
