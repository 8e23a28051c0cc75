// The finish page (workspace choice after a fresh installation, else the
// completion page) and the privacy page it opens for Simplified Chinese.
#pragma once

#include <memory>

#include "pages/common.h"
#include "skin/statics.h"
#include "win32/ui/gdiplus.h"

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
  CFinishPngButton m_btn2D;       // 1014
  CFinishPngButton m_btnClassic;  // 1015
  CPngButton m_btnNext;           // 1001
  CVnxStatic m_stPrompt;          // 2264
  CVnxStatic m_st2D;              // 2262
  CVnxStatic m_stClassic;         // 2263
  CVnxStatic m_stComplete;        // 2280
  CLabelEx m_label;               // 1032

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
  // 1050 gives 1, 1051 gives 2, 1042 gives 0; none checked gives 1.
  int ParticipationValue();
  CString Placeholder() const;

  CWnd* m_pParent = nullptr;
  CMyPrivacySetButton m_btnPrivacy;  // 1057
  CPngButton m_btnOK;                // IDOK
  std::unique_ptr<CPlaceholderEdit> m_pEmail;  // 1049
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

