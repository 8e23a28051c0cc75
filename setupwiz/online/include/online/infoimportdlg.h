// The information page: a window with an embedded web browser that shows
// the page the information server names.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "online/inforequest.h"
#include "skin/userwait.h"
#include "win32core/cstring.h"
#include "win32net/webbrowser.h"
#include "win32ui/afxui.h"

#define IDD_INFO_IMPORT 2100
#define IDC_INFO_BROWSER 2101
#define IDI_SETUP 128

// The browser control wrapper: creates the platform's web browser control by
// its class id and calls it through its dispatch interface.
class CExplorer_login : public CWnd {
 public:
  CExplorer_login();
  // The control's events stop with the wrapper.
  ~CExplorer_login() override;
  // Creates the control as the child id of the parent, over the template's
  // placeholder of that id when there is one.
  BOOL Create(CWnd* pParent, UINT nID);
  void put_Silent(BOOL bSilent);
  void Navigate(LPCWSTR lpszUrl, const win32::DispVariant& flags, const win32::DispVariant& targetFrameName,
                const win32::DispVariant& postData, const win32::DispVariant& headers);
  // The container's handler of the control's events.
  void SetEventHandler(win32::WebBrowserControl::EventSink sink);
  const std::shared_ptr<win32::WebBrowserControl>& GetControl() const { return m_control; }

 private:
  // The control's own work, run from the message loop on a timer of this
  // window.
  void Defer(std::function<void()> work);
  void RunDeferred();
  std::shared_ptr<win32::WebBrowserControl> m_control;
  std::vector<std::function<void()>> m_deferred;
};

// A wait of the run on its user (CUserWaitDialog).
class CInfoImportDlg : public CUserWaitDialog<CDialogEx> {
 public:
  explicit CInfoImportDlg(CWnd* pParent = nullptr);

  void SetUrl(const CString& strUrl) { m_strUrl = strUrl; }
  const CString& GetUrl() const { return m_strUrl; }
  CExplorer_login& GetBrowser() { return m_browser; }

  BOOL OnInitDialog() override;
  // Enter does not close the page.
  void OnOK() override {}

 protected:
  void OpenPage();
  void OnDocumentComplete(const std::vector<win32::DispVariant>& args);
  void OnSize(UINT nType, int cx, int cy);

 private:
  CExplorer_login m_browser;
  HICON m_hIcon = nullptr;
  CString m_strUrl;
};

// Shows the information page for the address, modally and without a parent.
void ShowInfoImportPage(const CString& strUrl);

// The information step as the start-up runs it after the fresh-install
// wizard: from the configuration globals, with the information page.
CString RunInfoStep();
