// Labels, the path label's cut and the hyperlink.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "controlids/controlids.h"
#include "skin/labels.h"
#include "skin/tipdialog.h"
#include "skin_env.h"
#include "win32process/medium.h"
#include "win32ui/driver.h"

namespace {

struct LabelHost {
  CWnd parent;
  HWND label;
  CFont font;
  LabelHost(int cx, int cy, const char16_t* text, BYTE pitch = VARIABLE_PITCH) {
    parent.CreateEx(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 200), nullptr, 0);
    LOGFONTW lf = win32ui::GlobalUiFont(0);
    lf.lfWidth = 7;  // average character width
    lf.lfPitchAndFamily = pitch;
    font.CreateFontIndirect(&lf);
    parent.SetFont(&font, FALSE);
    label = CreateWindowExW(0, u"Static", text, WS_CHILD | WS_VISIBLE, 0, 0, cx, cy, parent, 1038);
  }
  ~LabelHost() { parent.DestroyWindow(); }
  std::vector<win32ui::DrawOp> Paint() {
    RedrawWindow(label, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return win32ui::LastFrame(label);
  }
  static const win32ui::DrawOp* Find(const std::vector<win32ui::DrawOp>& ops, win32ui::DrawOp::Kind k) {
    for (auto& op : ops)
      if (op.kind == k) return &op;
    return nullptr;
  }
};

const char16_t* kPath = u"C:\\Program Files\\Vornex\\Vornex 2025\\plugins";

TEST(LabelPath, CutsThePathToTheCharactersThatFit) {
  struct Case {
    BYTE pitch;
    int chars;
  };
  // 200 pixels at an average width of 7: 14 pixels a character for a
  // variable-pitch font (7 * 4 / 2), 10 for a fixed one (7 * 3 / 2).
  for (const auto& c : {Case{VARIABLE_PITCH, 14}, Case{FIXED_PITCH, 20}}) {
    LabelHost h(200, 24, kPath, c.pitch);
    CLabelPath label;
    label.SubclassWindow(h.label);
    auto ops = h.Paint();
    const auto* t = LabelHost::Find(ops, win32ui::DrawOp::Text);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, std::u16string(kPath).substr(0, c.chars));
    EXPECT_EQ(t->rc.left, 4);  // unscaled gap
  }
  LabelHost h(200, 24, u"D:\\Short", VARIABLE_PITCH);
  CLabelPath label;
  label.SubclassWindow(h.label);
  EXPECT_EQ(LabelHost::Find(h.Paint(), win32ui::DrawOp::Text)->text, u"D:\\Short");
  TEXTMETRICW tm{};
  tm.tmAveCharWidth = 0;
  EXPECT_EQ(CLabelPath::FittingChars(200, tm, 30), 30);  // no width to divide by: drawn whole
}

TEST(LabelPath, UnderlineStartsTwoPixelsEarlierAndOneLower) {
  skintest::DpiScope dpi(144);  // the path label does not scale
  LabelHost h(200, 24, u"C:\\V");
  CLabelPath label;
  label.SubclassWindow(h.label);
  label.SetUnderline(TRUE, RGB(0, 0, 255));
  auto ops = h.Paint();
  const auto* t = LabelHost::Find(ops, win32ui::DrawOp::Text);
  const auto* line = LabelHost::Find(ops, win32ui::DrawOp::Line);
  ASSERT_TRUE(t && line);
  EXPECT_EQ(line->rc.left, 2);
  EXPECT_EQ(t->rc.left, 4);
  EXPECT_GT(line->rc.top, t->rc.top);
}

TEST(LabelEx, WordWrapDrawsFromTheTopLeftAndOffCentresOneLine) {
  LabelHost h(300, 60, u"I have read and agree to the License Agreement");
  CLabelEx label;
  label.SubclassWindow(h.label);
  EXPECT_NE(GetWindowLongW(h.label, GWL_STYLE) & SS_NOTIFY, 0);
  label.SetTextColor(RGB(22, 93, 255));
  auto ops = h.Paint();
  const auto* t = LabelHost::Find(ops, win32ui::DrawOp::Text);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format & DT_WORDBREAK, static_cast<UINT>(DT_WORDBREAK));
  EXPECT_EQ(t->rc.top, 0);
  EXPECT_EQ(t->colour, RGB(22, 93, 255));
  label.SetWordWrap(FALSE);
  label.SetUnderline(TRUE, RGB(0, 0, 255));
  ops = h.Paint();
  t = LabelHost::Find(ops, win32ui::DrawOp::Text);
  const auto* line = LabelHost::Find(ops, win32ui::DrawOp::Line);
  ASSERT_TRUE(t && line);
  TEXTMETRICW tm{};
  HDC dc = GetDC(h.label);
  SelectObject(dc, h.font);
  GetTextMetricsW(dc, &tm);
  ReleaseDC(h.label, dc);
  EXPECT_EQ(t->rc.top, (60 - tm.tmHeight) / 2);
  EXPECT_EQ(t->rc.left, 4);
  EXPECT_EQ(line->rc.top, t->rc.top + tm.tmHeight);
  EXPECT_EQ(line->colour, RGB(0, 0, 255));
}

TEST(LabelEx, FrameInsetsTheDrawingAndCursorIsOnlySetWithALinkCursor) {
  LabelHost h(300, 60, u"Framed");
  CLabelEx label;
  label.SubclassWindow(h.label);
  label.SetBorder(TRUE, RGB(1, 2, 3));
  label.SetWordWrap(FALSE);
  auto ops = h.Paint();
  ASSERT_EQ(ops.front().kind, win32ui::DrawOp::Rect);
  EXPECT_EQ(ops.front().colour, RGB(1, 2, 3));
  EXPECT_EQ(SendMessageW(h.label, WM_SETCURSOR, 0, 0), FALSE);
  label.m_hLinkCursor = LoadCursorW(nullptr, IDC_HAND);
  EXPECT_EQ(SendMessageW(h.label, WM_SETCURSOR, 0, 0), TRUE);
}

TEST(HyperLink, ErrorTextsByShellCode) {
  EXPECT_EQ(CHyperLink::ErrorText(26), u"Unable to open hyperlink:\n\nA sharing violation occurred. ");
  EXPECT_EQ(CHyperLink::ErrorText(2), u"Unable to open hyperlink:\n\nThe specified file was not found.");
  EXPECT_EQ(CHyperLink::ErrorText(99), u"Unable to open hyperlink:\n\nUnknown Error (99) occurred.");
}

TEST(HyperLink, AFailedOpenIsReportedInBothBoxes) {
  SetHyperLinkShell({[](const CString&, int) { return 26; }, nullptr});
  win32ui::ClearPlatformMessageBoxes();
  win32ui::UiDriver ui;
  auto run = std::async(std::launch::async, [] {
    CWnd parent;
    parent.CreateEx(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 200), nullptr, 0);
    HWND h = CreateWindowExW(0, u"Static", u"https://example.invalid/", WS_CHILD | WS_VISIBLE, 0, 0, 300, 20, parent, 7);
    CHyperLink link;
    link.SubclassWindow(h);
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(7, STN_CLICKED), reinterpret_cast<LPARAM>(h));
    bool visited = link.GetVisited();
    parent.DestroyWindow();
    return visited;
  });
  HWND box = ui.WaitForDialog(3014);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ui.Control(box, IDC_TIP_MESSAGE).drawn, std::vector<std::u16string>{CHyperLink::ErrorText(26).str()});
  EXPECT_EQ(ui.Buttons(box), (std::vector<UINT>{IDC_TIP_CLOSE, IDOK}));
  ui.Click(box, IDOK);
  EXPECT_FALSE(run.get());
  EXPECT_EQ(win32ui::PlatformMessageBoxes(), std::vector<std::u16string>{CHyperLink::ErrorText(26).str()});
  SetHyperLinkShell(DefaultHyperLinkShell());
}

TEST(HyperLink, UnderlinedOnlyWhileTheCursorIsOver) {
  win32ui::Clock::SetManual(true);
  CWnd parent;
  parent.CreateEx(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 200), nullptr, 0);
  HWND h = CreateWindowExW(0, u"Static", u"Vornex", WS_CHILD | WS_VISIBLE, 10, 10, 300, 40, parent, 7);
  CHyperLink link;
  link.SubclassWindow(h);
  auto underlined = [&] {
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf.lfUnderline != 0;
  };
  CRect r;
  GetWindowRect(h, &r);
  EXPECT_LT(r.Width(), 300);  // fitted to its text
  EXPECT_FALSE(underlined());
  SetCursorPos(r.left + 2, r.top + 2);
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  EXPECT_TRUE(underlined());
  SetCursorPos(r.right + 50, r.bottom + 50);
  win32ui::Clock::Advance(100);
  skintest::PumpPending();
  EXPECT_FALSE(underlined());
  EXPECT_EQ(link.m_bOverControl, 0);
  parent.DestroyWindow();
  win32ui::Clock::SetManual(false);
}

}  // namespace

#include "win32core/registry.h"

namespace {

void SetDefault(const char16_t* key, const std::u16string& value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), ERROR_SUCCESS);
  RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(h);
}

TEST(HyperLink, GotoUrlUsesTheShellThenTheHtmHandler) {
  CHyperLink link;
  // The shell stand-in records what it opens and succeeds.
  EXPECT_GT(link.GotoURL(u"https://www.example.invalid/a", SW_SHOW), 32);
  std::ifstream log(skintest::Root() / "kernel" / "shell.log");
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("https://www.example.invalid/a"), std::string::npos);

  // When the shell fails, the .htm handler's command is run with the address
  // in place of its argument.
  std::string ran;
  SetHyperLinkShell({[](const CString&, int) { return 31; },
                     [&ran](const std::string& cmd, int) {
                       ran = cmd;
                       return 33;
                     }});
  EXPECT_EQ(link.GotoURL(u"https://x", SW_SHOW), 31);  // no handler registered: the shell's code
  SetDefault(u".htm", u"htmlfile");
  SetDefault(u"htmlfile\\shell\\open\\command", u"\"C:\\B\\b.exe\" -nohome \"%1\" -x");
  EXPECT_EQ(link.GotoURL(u"https://x", SW_SHOW), 33);
  EXPECT_EQ(ran, "\"C:\\B\\b.exe\" -nohome  https://x");
  SetDefault(u"htmlfile\\shell\\open\\command", u"C:\\B\\b.exe %1");
  link.GotoURL(u"https://y", SW_SHOW);
  EXPECT_EQ(ran, "C:\\B\\b.exe  https://y");
  SetDefault(u"htmlfile\\shell\\open\\command", u"C:\\B\\b.exe");
  link.GotoURL(u"https://z", SW_SHOW);
  EXPECT_EQ(ran, "C:\\B\\b.exe https://z");
  SetHyperLinkShell(DefaultHyperLinkShell());
}

TEST(HyperLink, GotoUrlStartsTheHtmHandlerProgram) {
  // The shell fails; the handler's command runs as a program of the machine.
  SetHyperLinkShell({[](const CString&, int) { return 31; }, DefaultHyperLinkShell().winExec});
  SetDefault(u".htm", u"htmlfile");
  SetDefault(u"htmlfile\\shell\\open\\command", u"\"C:\\Web\\viewer.exe\" -nohome \"%1\"");
  CHyperLink link;
  EXPECT_EQ(link.GotoURL(u"https://x/a", SW_SHOW), 2) << "no such program";
  ASSERT_TRUE(win32::medium::Install(u"C:\\Web\\viewer.exe"));
  win32::medium::ClearJournal();
  EXPECT_GT(link.GotoURL(u"https://x/a", SW_SHOW), 31);
  auto runs = win32::medium::ReadJournal();  // the program runs on its own
  for (int i = 0; i < 30000 && runs.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runs = win32::medium::ReadJournal();
  }
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].commandLine, u"\"C:\\Web\\viewer.exe\" -nohome  https://x/a");
  EXPECT_EQ(runs[0].show, SW_SHOW);
  SetHyperLinkShell(DefaultHyperLinkShell());
}

}  // namespace
