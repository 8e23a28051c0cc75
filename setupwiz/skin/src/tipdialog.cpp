#include "skin/tipdialog.h"

#include "controlids/controlids.h"
#include "engine/tipbox.h"

std::atomic<int> g_nOpenTips{0};

CArcTipDialog::CArcTipDialog(CWnd* pParent) : CArcBitmapDialog(IDD, pParent) {
  m_nResult = -1;
  m_bRetryMode = FALSE;
  MapTip();
}
CArcTipDialog::CArcTipDialog(UINT nIDTemplate, CWnd* pParent) : CArcBitmapDialog(nIDTemplate, pParent) { MapTip(); }
CArcTipDialog::CArcTipDialog(LPCWSTR lpszTemplateName, CWnd* pParent)
    : CArcBitmapDialog(lpszTemplateName, pParent) {
  MapTip();
}

void CArcTipDialog::MapTip() {
  MapCommand(IDC_TIP_FORCE, [this] { OnForceClosed(); });
  // The box cannot be dragged: only the platform moves it.
  MapMove([this](int, int) { Default(); });
  MapSize([this](UINT, int, int) {
    Default();
    CRect r;
    GetWindowRect(&r);
    r.InflateRect(ScaleForDpi(40), ScaleForDpi(40));
    ::SendMessageW(m_hBkWnd, WM_SET_BKPNG, BKPNG_RESIZE, (r.Width() & 0xFFFF) | (r.Height() << 16));
  });
  MapNcHitTest([](CPoint) -> LRESULT { return HTNOWHERE; });
}

CArcTipDialog::~CArcTipDialog() {
  if (m_pOwnedBk) {
    if (m_pOwnedBk->GetSafeHwnd()) m_pOwnedBk->SendMessage(WM_CLOSE);
    m_pOwnedBk.reset();
  }
  if (m_bCounted) --g_nOpenTips;
  if (m_pOwnerPage) m_pOwnerPage->m_bLocked = false;
}

void CArcTipDialog::SetMessage(int nType, CString strText) {
  m_nType = nType;
  m_strCaption = CResText(2015, u"Vornex 2025").GetText();
  m_strMessage = strText;
}

void CArcTipDialog::DoDataExchange(CDataExchange* pDX) {
  CArcBitmapDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TIP_CLOSE, m_btnClose);
  DDX_Control(pDX, IDC_TIP_CAPTION, m_stCaption);
  DDX_Control(pDX, IDC_TIP_MESSAGE, m_stMessage);
  DDX_Control(pDX, IDC_TIP_FORCE, m_btnForce);
  DDX_Control(pDX, IDOK, m_btnOK);
  DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

BOOL CArcTipDialog::OnInitDialog() {
  CArcBitmapDialog::OnInitDialog();
  // Only one box at a time, also across threads: the test and the count
  // are one step.
  m_bCounted = true;
  if (g_nOpenTips.fetch_add(1) > 0) PostMessage(WM_CLOSE);

  m_btnClose.SetPngIds(294, 0, 0, 0);
  m_stCaption.SetText(m_strCaption);
  m_stCaption.SetFont(27, RGB(253, 169, 17));
  m_stMessage.SetText(m_strMessage);
  m_stMessage.SetFont(18, RGB(77, 77, 77));

  m_btnCancel.SetPngIds(291, 292, 293, 0);
  m_btnCancel.SetText(CResText(2203, u"Cancel").GetText());
  m_btnCancel.SetTextColors(RGB(78, 89, 105), RGB(51, 51, 51), RGB(89, 90, 90));
  m_btnCancel.SetFontHeight(17);
  m_btnForce.SetPngIds(288, 289, 290, 0);
  m_btnForce.SetText(CResText(2209, u"Force closed").GetText());
  m_btnForce.SetTextColors(RGB(78, 89, 105), RGB(51, 51, 51), RGB(89, 90, 90));
  m_btnForce.SetFontHeight(17);
  m_btnOK.SetPngIds(295, 296, 297, 0);
  m_btnOK.SetText(CResText(2201, u"OK").GetText());
  m_btnOK.SetTextColor(RGB(255, 255, 255));
  m_btnOK.SetFontHeight(17);

  if (m_bRetryMode) {
    m_btnOK.SetText(CResText(2208, u"Retry").GetText());
  } else if (m_nType == kTipOkOnly) {
    m_btnCancel.ShowWindow(SW_HIDE);
    m_btnForce.ShowWindow(SW_HIDE);
  } else {
    m_btnForce.ShowWindow(SW_HIDE);
  }

  if (m_hOwnerWnd) {
    CRect owner, me;
    ::GetWindowRect(m_hOwnerWnd, &owner);
    GetWindowRect(&me);
    SetWindowPos(nullptr, owner.left + (owner.Width() - me.Width()) / 2, owner.top + (owner.Height() - me.Height()) / 2,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  CRect r;
  GetWindowRect(&r);
  r.InflateRect(ScaleForDpi(40), ScaleForDpi(40));
  if (m_hBkWnd) {
    ::MoveWindow(m_hBkWnd, r.left, r.top, r.Width(), r.Height(), TRUE);
    ::ShowWindow(m_hBkWnd, SW_SHOW);
  }
  SetWindowPos(&wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  RedrawWindow();
  return TRUE;
}

void CArcTipDialog::OnForceClosed() {
  m_nResult = kTipForceClosed;
  CArcBitmapDialog::OnOK();
}
void CArcTipDialog::OnOK() {
  m_nResult = kTipOkOrRetry;
  CArcBitmapDialog::OnOK();
}
void CArcTipDialog::OnCancel() {
  m_nResult = kTipCancelled;
  CArcBitmapDialog::OnCancel();
}

void CArcTipDialog::AttachToPage(CArcBitmapDialog* pPage, CVxPngTipBKDlg* pBk) {
  pBk->Create(245, pPage);
  pBk->ShowWindow(SW_HIDE);
  m_pOwnedBk.reset(pBk);
  SetBkWnd(pBk);
  pBk->ShowBkPng(254, 500, 280);
  CRect pageBk, bk;
  ::GetWindowRect(pPage->m_hBkWnd ? pPage->m_hBkWnd : pPage->GetSafeHwnd(), &pageBk);
  pBk->GetWindowRect(&bk);
  pBk->SetWindowPos(nullptr, pageBk.left + (pageBk.Width() - bk.Width()) / 2,
                    pageBk.top + (pageBk.Height() - bk.Height()) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  m_pOwnerPage = pPage;
  m_hOwnerWnd = pPage->GetSafeHwnd();
  pPage->m_bLocked = true;
}

namespace {
int RunBox(int nType, const CString& strText, HWND hOwner) {
  const auto bk = std::make_unique<CVxPngTipBKDlg>(nullptr);
  int result;
  {
    CArcTipDialog box(bk.get());
    box.SetMessage(nType, strText);
    box.m_hOwnerWnd = hOwner;
    bk->Create(245, nullptr);
    bk->ShowWindow(SW_SHOW);
    box.SetBkWnd(bk.get());
    bk->ShowBkPng(254, 490, 280);
    result = static_cast<int>(box.DoModal());
  }
  if (bk->GetSafeHwnd()) bk->SendMessage(WM_CLOSE);
  return result;
}
}  // namespace

int TipMessageBox(int nType, CString strText) { return RunBox(nType, strText, nullptr); }
int TipMessageBoxEx(int nType, CString strText, HWND hNotify) {
  if (hNotify) ::PostMessageW(hNotify, WM_PAGE_LOCK, 0, 0);
  int r = RunBox(nType, strText, hNotify);
  if (hNotify) ::PostMessageW(hNotify, WM_PAGE_UNLOCK, 0, 0);
  return r;
}
namespace {
template <class Handler>
struct EngineAdapter;
template <class Text>
struct EngineAdapter<int (*)(int, Text, HWND)> {
  static int Call(int nType, Text strText, HWND hNotify) { return TipMessageBoxEx(nType, CString(strText), hNotify); }
};
}  // namespace
void InstallTipMessageBox() { SetTipMessageBoxHandler(&EngineAdapter<TipMessageBoxHandler>::Call); }

