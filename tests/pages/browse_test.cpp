/*
 * Calls the folder-browser callback directly on a plain static window whose procedure records the
 * selection and status messages it gets, so what the callback sends is checked without opening a
 * browser.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pages/common.h"
#include "pages_machine.h"
#include "win32core/shell.h"
#include "win32ui/winuser.h"

namespace {

struct Sent {
  UINT msg;
  WPARAM w;
  CString text;
};
std::vector<Sent> g_sent;

LRESULT RecordingProc(HWND, UINT msg, WPARAM w, LPARAM l) {
  // Other window messages are ignored, so the count holds just the callback's sends. The text is
  // copied here because the sender's buffer may not outlive the call.
  if (msg == BFFM_SETSELECTIONW || msg == BFFM_SETSTATUSTEXTW)
    g_sent.push_back({msg, w, CString(reinterpret_cast<LPCWSTR>(l))});
  return 0;
}

class FolderBrowser : public PagesMachine {};

TEST_F(FolderBrowser, BrowseFolderCallbackSelectsAndShowsThePath) {
  HWND dlg = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 10, 10, nullptr, 0);
  ASSERT_NE(dlg, nullptr);
  SetWindowProc(dlg, RecordingProc);
  g_sent.clear();
  const CString start(u"C:\\Apps\\Vornex");
  EXPECT_EQ(BrowseFolderCallback(dlg, BFFM_INITIALIZED, 0, reinterpret_cast<LPARAM>(start.GetString())), 0);
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0].msg, static_cast<UINT>(BFFM_SETSELECTIONW));
  // TRUE marks the selection's LPARAM as a path string; FALSE would mean an item list.
  EXPECT_EQ(g_sent[0].w, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(g_sent[0].text, start);
  EXPECT_EQ(g_sent[1].msg, static_cast<UINT>(BFFM_SETSTATUSTEXTW));
  EXPECT_EQ(g_sent[1].text, start);

  g_sent.clear();
  LPITEMIDLIST pidl = ILCreateFromPathW(u"E:\\Chosen");
  EXPECT_EQ(BrowseFolderCallback(dlg, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl), 0), 0);
  ILFree(pidl);
  // A selection change updates the status text alone; selecting again would add a second entry.
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].msg, static_cast<UINT>(BFFM_SETSTATUSTEXTW));
  EXPECT_EQ(g_sent[0].text, u"E:\\Chosen");
  g_sent.clear();
  EXPECT_EQ(BrowseFolderCallback(dlg, BFFM_SELCHANGED, 0, 0), 0);  // no file-system path: nothing shown
  EXPECT_TRUE(g_sent.empty());
  DestroyWindow(dlg);
}

}  // namespace
