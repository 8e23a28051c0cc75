#include "online/infoimportdlg.h"

#include <utility>

#include "engine/config.h"
#include "engine/restext.h"
#include "win32core/module.h"

// ------------------------------------------------------------ browser

namespace {
constexpr UINT_PTR kDeferredTimer = 1;
}

CExplorer_login::CExplorer_login() {
  MapMessage(WM_TIMER, [this](WPARAM wp, LPARAM) -> LRESULT {
    if (wp != kDeferredTimer) return Default();
    RunDeferred();
    return 0;
  });
}

CExplorer_login::~CExplorer_login() {
  if (!m_control) return;
  m_control->Advise(nullptr);
  m_control->SetSite(nullptr);
}

void CExplorer_login::Defer(std::function<void()> work) {
  m_deferred.push_back(std::move(work));
  if (GetSafeHwnd()) ::SetTimer(m_hWnd, kDeferredTimer, 0, nullptr);
}

void CExplorer_login::RunDeferred() {
  ::KillTimer(m_hWnd, kDeferredTimer);
  // Work may end the page, and with it this window.
  const std::vector<std::function<void()>> work = std::exchange(m_deferred, {});
  for (const auto& fn : work) fn();
}

BOOL CExplorer_login::Create(CWnd* pParent, UINT nID) {
  if (!pParent) return FALSE;
  const BOOL bWindow = pParent->GetDlgItem(static_cast<int>(nID))
                           ? SubclassDlgItem(nID, pParent)
                           : CreateEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), pParent, nID);
  if (!bWindow) return FALSE;
  m_control = win32::WebBrowserControl::CreateInstance(win32::WebBrowserControl::kClassId);
  if (!m_control) return FALSE;
  m_control->SetSite([this](std::function<void()> work) { Defer(std::move(work)); });
  return TRUE;
}

void CExplorer_login::put_Silent(BOOL bSilent) {
  if (m_control) m_control->Invoke(DISPID_SILENT, DISPATCH_PROPERTYPUT, {win32::DispVariant::Bool(bSilent != FALSE)});
}

void CExplorer_login::Navigate(LPCWSTR lpszUrl, const win32::DispVariant& flags,
                               const win32::DispVariant& targetFrameName, const win32::DispVariant& postData,
                               const win32::DispVariant& headers) {
  if (!m_control) return;
  m_control->Invoke(DISPID_NAVIGATE, DISPATCH_METHOD,
                    {win32::DispVariant::Text(lpszUrl ? lpszUrl : u""), flags, targetFrameName, postData, headers});
}

void CExplorer_login::SetEventHandler(win32::WebBrowserControl::EventSink sink) {
  if (m_control) m_control->Advise(std::move(sink));
}

// --------------------------------------------------------------- page

CInfoImportDlg::CInfoImportDlg(CWnd* pParent) : CUserWaitDialog(IDD_INFO_IMPORT, pParent) {
  MapSize([this](UINT nType, int cx, int cy) { OnSize(nType, cx, cy); });
}

BOOL CInfoImportDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  m_hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_SETUP));
  SetIcon(m_hIcon, FALSE);

  CResText product(2022, u"Vornex2025");
  SetWindowText(FormatResText(2042, u"Thank you for using %s", product.GetText()));

  CRect rcWindow;
  GetWindowRect(&rcWindow);
  MoveWindow(rcWindow.left, rcWindow.top, 695, 620);

  m_browser.Create(this, IDC_INFO_BROWSER);
  m_browser.SetEventHandler([this](DISPID dispid, const std::vector<win32::DispVariant>& args) {
    if (dispid == DISPID_DOCUMENTCOMPLETE) OnDocumentComplete(args);
  });
  CRect rcClient;
  GetClientRect(&rcClient);
  m_browser.MoveWindow(&rcClient);
  OpenPage();
  return TRUE;
}

void CInfoImportDlg::OpenPage() {
  m_browser.put_Silent(TRUE);
  // The address comes from the network and this program runs elevated:
  // only web pages are opened.
  if (!IsWebPageAddress(m_strUrl)) return;
  const win32::DispVariant none;
  m_browser.Navigate(m_strUrl, none, none, none, win32::DispVariant::Text(u"User-Agent: Vornex Cloudvane"));
}

void CInfoImportDlg::OnDocumentComplete(const std::vector<win32::DispVariant>& args) {
  // Arguments: the frame's dispatch, then the address.
  if (args.size() < 2 || args[1].kind != win32::DispVariant::Kind::Text) return;
  if (args[1].text.find(u"closeWindows=yes") != std::u16string::npos) EndDialog(IDOK);
}

void CInfoImportDlg::OnSize(UINT, int cx, int cy) {
  Default();
  if (m_browser.GetSafeHwnd()) m_browser.MoveWindow(0, 0, cx, cy);
}

void ShowInfoImportPage(const CString& strUrl) {
  CInfoImportDlg dlg(nullptr);
  dlg.SetUrl(strUrl);
  dlg.DoModal();
}

CString RunInfoStep() {
  return RunInfoStep(g_bShowInfoPage, g_strGlobalServer, g_strVersion, g_strLanguageLower, g_strChannel,
                     &ShowInfoImportPage);
}
