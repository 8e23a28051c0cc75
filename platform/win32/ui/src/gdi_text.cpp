// GDI text: fonts on cairo, measuring, line breaking and drawing text.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "gdi.h"
#include "win32core/cstring.h"
#include "win32core/file.h"
#include "win32core/threadslot.h"

using namespace win32ui;
using namespace win32ui::detail;
using namespace win32ui::detail::gdi;

namespace {
LOGFONTW FontOf(Dc* d) {
  GdiObj* f = Obj(d->font);
  if (!f || f->kind != ObjKind::Font) f = Stock(DEFAULT_GUI_FONT);
  return f->lf;
}
// cairo and fontconfig keep font caches for the life of the process; they
// are given back at exit so that leak checkers see a clean process.
void ReleaseFontCachesAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit([] {
      cairo_debug_reset_static_data();
      FcFini();
    });
  });
}

void ApplyFont(cairo_t* cr, const LOGFONTW& lf) {
  ReleaseFontCachesAtExit();
  std::u16string face(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
  std::string f = win32::Utf16ToUtf8(face.empty() ? std::u16string_view(kUiFontFace) : std::u16string_view(face));
  cairo_select_font_face(cr, f.c_str(), lf.lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         lf.lfWeight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  double size = lf.lfHeight ? std::abs(lf.lfHeight) : 12;
  cairo_set_font_size(cr, size);
}
// A scratch context for measuring text; what it measures counts once
// Drawn has looked at it.
CairoContext Measure(const LOGFONTW& lf) {
  static win32::ThreadSlot<CairoSurface> scratches;
  CairoSurface& scratch = *scratches;
  if (!scratch) scratch.reset(NewSurface(1, 1));
  CairoContext cr = NewContext(scratch);
  ApplyFont(cr, lf);
  return cr;
}
double TextWidth(cairo_t* cr, std::u16string_view t) {
  cairo_text_extents_t e;
  std::string u = win32::Utf16ToUtf8(t);
  cairo_text_extents(cr, u.c_str(), &e);
  return e.x_advance;
}
int LineHeight(cairo_t* cr) {
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  return static_cast<int>(std::ceil(fe.ascent + fe.descent));
}

std::vector<std::u16string> Lines(cairo_t* cr, std::u16string_view text, UINT fmt, double width) {
  std::vector<std::u16string> out;
  if (fmt & DT_SINGLELINE) {
    std::u16string one(text);
    std::replace(one.begin(), one.end(), u'\n', u' ');
    std::erase(one, u'\r');
    out.push_back(one);
    return out;
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find(u'\n', start);
    std::u16string para(text.substr(start, nl == std::u16string_view::npos ? std::u16string_view::npos : nl - start));
    std::erase(para, u'\r');
    if (!(fmt & DT_WORDBREAK)) {
      out.push_back(para);
    } else {
      std::u16string line;
      size_t i = 0;
      while (i < para.size()) {
        size_t sp = para.find(u' ', i);
        std::u16string word = para.substr(i, sp == std::u16string::npos ? std::u16string::npos : sp - i + 1);
        std::u16string trial = line + word;
        std::u16string trimmed = trial;
        while (!trimmed.empty() && trimmed.back() == u' ') trimmed.pop_back();
        if (!line.empty() && TextWidth(cr, trimmed) > width) {
          while (!line.empty() && line.back() == u' ') line.pop_back();
          out.push_back(line);
          line = word;
        } else {
          line = trial;
        }
        i += word.size();
      }
      while (!line.empty() && line.back() == u' ') line.pop_back();
      out.push_back(line);
    }
    if (nl == std::u16string_view::npos) break;
    start = nl + 1;
  }
  return out;
}
}  // namespace

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rc, UINT fmt) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !text || !rc) return 0;
  std::u16string_view t = count < 0 ? std::u16string_view(text) : std::u16string_view(text, count);
  LOGFONTW lf = FontOf(d);
  CairoContext m = Measure(lf);
  int lh = LineHeight(m);
  auto lines = Lines(m, t, fmt, rc->right - rc->left);
  int height = lh * static_cast<int>(lines.size());
  double widest = 0;
  for (auto& l : lines) widest = std::max(widest, TextWidth(m, l));
  Drawn(m);
  if (fmt & DT_CALCRECT) {
    rc->right = rc->left + static_cast<LONG>(std::ceil(widest));
    rc->bottom = rc->top + height;
    return height;
  }
  DrawOp op{DrawOp::Text, *rc, d->text, std::u16string(t), fmt, lf.lfHeight, lf.lfUnderline,
            d->bkMode == TRANSPARENT};
  Record(d, op);
  CairoContext cr = Begin(d);
  if (!cr) return height;
  ApplyFont(cr, lf);
  if (!(fmt & DT_NOCLIP)) {
    cairo_rectangle(cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
    cairo_clip(cr);
  }
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  double y = rc->top;
  if (fmt & DT_SINGLELINE) {
    if (fmt & DT_VCENTER) y = rc->top + ((rc->bottom - rc->top) - lh) / 2.0;
    else if (fmt & DT_BOTTOM) y = rc->bottom - lh;
  }
  for (auto& l : lines) {
    double w = TextWidth(cr, l);
    double x = rc->left;
    if (fmt & DT_CENTER) x = rc->left + ((rc->right - rc->left) - w) / 2.0;
    else if (fmt & DT_RIGHT) x = rc->right - w;
    if (d->bkMode == OPAQUE) {
      SetColour(cr, d->bk);
      cairo_rectangle(cr, x, y, w, lh);
      cairo_fill(cr);
    }
    SetColour(cr, d->text);
    std::string u = win32::Utf16ToUtf8(l);
    cairo_move_to(cr, x, y + fe.ascent);
    cairo_show_text(cr, u.c_str());
    if (lf.lfUnderline) {
      cairo_move_to(cr, x, y + fe.ascent + 1.5);
      cairo_line_to(cr, x + w, y + fe.ascent + 1.5);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    y += lh;
  }
  Drawn(cr);
  return height;
}
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  RECT r{x, y, x + 100000, y + 100000};
  return DrawTextW(hdc, text, count, &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP) > 0;
}
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !size) return FALSE;
  CairoContext m = Measure(FontOf(d));
  const double width = TextWidth(m, std::u16string_view(text, count < 0 ? 0 : count));
  const int height = LineHeight(m);
  Drawn(m);
  size->cx = static_cast<LONG>(std::ceil(width));
  size->cy = height;
  return TRUE;
}
BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !tm) return FALSE;
  LOGFONTW lf = FontOf(d);
  CairoContext m = Measure(lf);
  cairo_font_extents_t fe;
  cairo_font_extents(m, &fe);
  const double x = lf.lfWidth ? 0 : TextWidth(m, u"x");
  Drawn(m);
  *tm = TEXTMETRICW{};
  tm->tmAscent = static_cast<LONG>(std::ceil(fe.ascent));
  tm->tmDescent = static_cast<LONG>(std::ceil(fe.descent));
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  tm->tmAveCharWidth = lf.lfWidth ? lf.lfWidth : static_cast<LONG>(std::lround(x));
  tm->tmMaxCharWidth = static_cast<LONG>(std::ceil(fe.max_x_advance));
  tm->tmWeight = lf.lfWeight;
  tm->tmPitchAndFamily = (lf.lfPitchAndFamily & 3) == FIXED_PITCH ? 0 : TMPF_FIXED_PITCH;
  return TRUE;
}

int AddFontResourceExW(LPCWSTR file, DWORD, void*) {
  if (!file) return 0;
  DWORD a = GetFileAttributesW(file);
  return (a != 0xFFFFFFFFu && !(a & 0x10)) ? 1 : 0;
}
BOOL RemoveFontResourceW(LPCWSTR file) { return AddFontResourceExW(file, 0, nullptr) ? TRUE : FALSE; }
