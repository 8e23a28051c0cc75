// The finish page (workspace choice after a fresh installation, else the
// completion page) and the privacy page it opens for Simplified Chinese.
#pragma once

#include <memory>

#include "pages/common.h"
#include "skin/statics.h"
#include "win32ui/gdiplus.h"

class CVnxFinishDlg : public CXResizingDialog {
 public:
  enum { IDD = 110, kPng = 258, kPngWorkspace = 309, kPngCompletion = 272 };
  explicit CVnxFinishDlg(CWnd* pParent = nullptr);
  ~CVnxFinishDlg() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnFinish();
  void OnWorkspace2D();
  void OnWorkspaceClassic();
  void OnDestroy();
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

  // Runs the registration helper of the medium; TRUE when it ran.
  static BOOL RunHelper();
  // Writes the workspace choice into the installation folder's Setup.ini
  // when that file exists.
  static void WriteClassic();

  BOOL m_bCompletion = FALSE;
  HICON m_hIcon = nullptr;
  CFinishPngButton m_btn2D;       // IDC_WORKSPACE_2D
  CFinishPngButton m_btnClassic;  // IDC_WORKSPACE_CLASSIC
  CPngButton m_btnNext;           // IDC_NEXT
  CVnxStatic m_stPrompt;          // IDC_WORKSPACE_PROMPT
  CVnxStatic m_st2D;              // IDC_CAPTION_2D
  CVnxStatic m_stClassic;         // IDC_CAPTION_CLASSIC
  CVnxStatic m_stComplete;        // IDC_COMPLETE
  CLabelEx m_label;               // IDC_TITLE

 private:
  void ShowWorkspacePictures();
};


// The e-mail field of the privacy page with its placeholder text.
class CPlaceholderEdit : public CEdit {
 public:
  explicit CPlaceholderEdit(CString placeholder);
  CString m_strPlaceholder;
};

class CPrivacySetDlg : public CArcBitmapDialog {
 public:
  enum { IDD = 117, kPng = 314 };
  explicit CPrivacySetDlg(CWnd* pParent = nullptr);
  ~CPrivacySetDlg() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnOK() override;
  void OnCancel() override {}

  void SetPlacement(const RECT& rc) { m_rcPlacement = rc; }
  void SetExperienceKeys(CString language, CString version, CString product, CString company);
  void SaveExperienceSettings(int pattern, CString email);
  void WriteExperiencePattern(int pattern);
  // IDC_PRIVACY_YES gives 1, IDC_PRIVACY_NO_DETAILS 2, IDC_PRIVACY_NO 0; none checked gives 1.
  int ParticipationValue();
  CString Placeholder() const;

  CWnd* m_pParent = nullptr;
  CMyPrivacySetButton m_btnPrivacy;  // IDC_PRIVACY_POLICY
  CPngButton m_btnOK;                // IDOK
  std::unique_ptr<CPlaceholderEdit> m_pEmail;  // IDC_EMAIL
  CFont m_fontBold;
  CString m_strLanguage, m_strVersion, m_strProduct, m_strCompany;
  std::unique_ptr<Gdiplus::Image> m_pImage;
  CDC m_dcCache;
  CBitmap m_bmpCache;
  bool m_bCached = false;
  CRect m_rcPlacement;

 private:
  void Layout();
  void OnPaint();
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  void OnRadio(UINT nID);
};

