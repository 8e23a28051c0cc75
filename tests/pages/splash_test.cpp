// The uninstall splash and its transparent host window while minimised.
#include "pages/maintenancedlg.h"
#include "pages_machine.h"

using UninstallSplash = PagesMachine;

TEST_F(UninstallSplash, MinimisedWindowsDrawTheirIconCentredAndGiveItAsDragIcon) {
  win32ui::EnsureMessageQueue();
  CPngTransparentWndDlg host;
  ASSERT_TRUE(host.Create(CPngTransparentWndDlg::IDD, nullptr));
  // Create has to have made the splash by now: the table below reads its icon and window through
  // this pointer.
  ASSERT_NE(host.m_pSplash, nullptr);
  host.ShowWindow(SW_SHOW);
  struct Case {
    const char* name;
    CWnd* wnd;
    HICON icon;
  } cases[] = {{"host", &host, host.m_hIcon}, {"splash", host.m_pSplash.get(), host.m_pSplash->m_hIcon}};
  // Clearing the recorded frame first means the icons returned come from this repaint alone; an
  // empty result means the window painted no icon.
  const auto paint = [](CWnd* w) {
    win32ui::ClearFrame(w->GetSafeHwnd());
    w->Invalidate();
    win32ui::PaintPending();
    std::vector<win32ui::DrawOp> icons;
    for (const auto& op : win32ui::LastFrame(w->GetSafeHwnd()))
      if (op.kind == win32ui::DrawOp::Icon) icons.push_back(op);
    return icons;
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.icon, nullptr) << c.name;
    EXPECT_EQ(c.wnd->SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(c.icon)) << c.name;
    EXPECT_TRUE(paint(c.wnd).empty()) << c.name << ": shown normally, no icon";

    c.wnd->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
    ASSERT_TRUE(c.wnd->IsIconic()) << c.name;
    EXPECT_TRUE(c.wnd->IsWindowVisible()) << c.name;
    // Read after minimising, since the icon is centred in the client area the window has while
    // iconic.
    CRect rc;
    c.wnd->GetClientRect(&rc);
    const auto icons = paint(c.wnd);
    ASSERT_EQ(icons.size(), 1u) << c.name;
    // The +1 rounds an odd leftover up: a width of 101 gives (101 - 32 + 1) / 2 = 35, while 100
    // gives 34.
    const int x = (rc.Width() - 32 + 1) / 2, y = (rc.Height() - 32 + 1) / 2;
    const RECT& r = icons[0].rc;
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{x, y, x + 32, y + 32}))
        << c.name;

    // Restoring must bring back the normal paint, so an iconic state that outlived the minimise
    // would show here as an icon.
    c.wnd->ShowWindow(SW_RESTORE);
    EXPECT_FALSE(c.wnd->IsIconic()) << c.name;
    EXPECT_TRUE(paint(c.wnd).empty()) << c.name << ": restored";
  }
  host.DestroyWindow();
}
