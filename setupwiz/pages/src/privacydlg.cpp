#include "controlids/controlids.h"
#include "engine/regkey.h"
#include "engine/restext.h"
#include "pages/finishdlg.h"
#include "skin/pngbkdlg.h"
#include "win32core/registry.h"
#include "win32process/process.h"

#ifndef WM_SYSKEYDOWN
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#endif

namespace {
constexpr COLORREF kColourKey = RGB(255, 255, 250);
constexpr UINT kRadios[3] = {IDC_PRIVACY_YES, IDC_PRIVACY_NO_DETAILS, IDC_PRIVACY_NO};
}  // namespace

CPlaceholderEdit::CPlaceholderEdit(CString placeholder) : m_strPlaceholder(std::move(placeholder)) {
  MapMessage(WM_SETFOCUS, [this](WPARAM, LPARAM) -> LRESULT {
    if (GetWindowTextString() == m_strPlaceholder) SetWindowText(u"");
    return Default();
  });
  MapMessage(WM_KILLFOCUS, [this](WPARAM, LPARAM) -> LRESULT {
    if (GetWindowTextLength() == 0) SetWindowText(m_strPlaceholder);
    return Default();
  });
}

CPrivacySetDlg::CPrivacySetDlg(CWnd* pParent) : CArcBitmapDialog(IDD, pParent), m_pParent(pParent) {
  MapMessage(WM_CREATE, [this](WPARAM, LPARAM) -> LRESULT {
    ModifyStyleEx(0, WS_EX_LAYERED);
    return Default();
  });
  MapEraseBkgnd([](CDC*) { return TRUE; });
  MapPaint([this] { OnPaint(); });
  MapCtlColor([this](CDC* dc, CWnd* w, UINT kind) { return OnCtlColor(dc, w, kind); });
  MapCommand(IDC_PRIVACY_POLICY, [] { OpenDocument(g_strPrivacyPolicyPath); });
  for (UINT id : kRadios) MapCommand(id, [this, id] { OnRadio(id); });
  MapMessage(WM_HELP, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
}

CPrivacySetDlg::~CPrivacySetDlg() {
  // The e-mail edit goes first, while the font and caches it may draw with
  // are still there.
  m_pEmail.reset();
}

CString CPrivacySetDlg::Placeholder() const { return ResText(1058, u"请输入邮箱地址，仅作联络用，选填"); }

void CPrivacySetDlg::DoDataExchange(CDataExchange* pDX) {
  if (!m_pEmail) m_pEmail = std::make_unique<CPlaceholderEdit>(Placeholder());
  DDX_Control(pDX, IDC_PRIVACY_POLICY, m_btnPrivacy);
  DDX_Control(pDX, IDOK, m_btnOK);
  DDX_Control(pDX, IDC_EMAIL, *m_pEmail);
}

void CPrivacySetDlg::SetExperienceKeys(CString language, CString version, CString product, CString company) {
  language.Replace(u"_", u"-");
  m_strLanguage = language;
  m_strVersion = version;
  m_strProduct = product;
  m_strCompany = company;
}

BOOL CPrivacySetDlg::OnInitDialog() {
  CArcBitmapDialog::OnInitDialog();
  m_btnOK.SetPngIds(305, 306, 307, 0);
  m_btnOK.SetText(ResText(2201, u"OK"));
  m_btnOK.SetTextColor(RGB(255, 255, 255));
  m_btnOK.SetFontHeight(21);
  if (CWnd* head = GetDlgItem(IDC_PRIVACY_HEAD)) {
    CRect r;
    head->GetClientRect(&r);
    LOGFONTW lf{};
    lf.lfHeight = r.Height() * 2 / 3;
    lf.lfWeight = 600;
    lf.lfPitchAndFamily = 32;
    const LOGFONTW ui = win32ui::GlobalUiFont(2);
    std::copy(std::begin(ui.lfFaceName), std::end(ui.lfFaceName), std::begin(lf.lfFaceName));
    m_fontBold.CreateFontIndirect(&lf);
    head->SetFont(&m_fontBold);
    if (CWnd* second = GetDlgItem(IDC_CONTACT)) second->SetFont(&m_fontBold);
  }
  OnRadio(IDC_PRIVACY_YES);
  m_pEmail->SetWindowText(Placeholder());
  m_btnPrivacy.SetTextColor(RGB(36, 177, 183));
  Layout();
  Gdiplus::Image* image = nullptr;
  LoadPngResource(kPng, u"PNG", &image);
  m_pImage.reset(image);
  if (!m_rcPlacement.IsRectEmpty()) MoveWindow(&m_rcPlacement);
  if (HMODULE user32 = LoadLibraryW(u"User32.DLL")) {
    using Fn = BOOL (*)(HWND, COLORREF, BYTE, DWORD);
    if (auto fn = reinterpret_cast<Fn>(GetProcAddress(user32, "SetLayeredWindowAttributes")))
      fn(m_hWnd, kColourKey, 255, LWA_COLORKEY);
    FreeLibrary(user32);
  }
  return TRUE;
}

void CPrivacySetDlg::Layout() {
  CWnd* intro = GetDlgItem(IDC_PRIVACY_INTRO);
  CWnd* lead = GetDlgItem(IDC_PRIVACY_LEAD);
  CWnd* link = GetDlgItem(IDC_PRIVACY_POLICY);
  if (!intro || !lead || !link) return;
  CClientDC dc(this);
  CFont* old = dc.SelectObject(GetFont());
  const auto rectOf = [this](CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    ScreenToClient(&r);
    return r;
  };
  CRect client;
  GetClientRect(&client);
  CRect ri = rectOf(intro);
  const int introWidth = dc.GetTextExtent(intro->GetWindowTextString()).cx;
  const int x = (client.Width() - introWidth) / 2;
  intro->MoveWindow(x, ri.top, introWidth, ri.Height());
  for (UINT id : {1059u, 1054u}) {
    if (CWnd* w = GetDlgItem(id)) {
      const CRect r = rectOf(w);
      w->MoveWindow(x, r.top, r.Width(), r.Height());
    }
  }
  CRect rl = rectOf(lead);
  const int leadWidth = dc.GetTextExtent(lead->GetWindowTextString()).cx;
  lead->MoveWindow(rl.left, rl.top, leadWidth, rl.Height());
  const CRect rk = rectOf(link);
  const int shift = rk.left - (rl.left + leadWidth);
  link->MoveWindow(rk.left - shift, rk.top, rk.Width(), rk.Height());
  // The text behind the link (the static without an id) follows it.
  for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
    if (::GetDlgCtrlID(h) != static_cast<int>(static_cast<UINT>(-1)) && ::GetDlgCtrlID(h) != 0xFFFF) continue;
    CWnd* w = CWnd::FromHandle(h);
    const CRect r = rectOf(w);
    w->MoveWindow(r.left - shift, r.top, r.Width(), r.Height());
  }
  for (UINT id : {1055u, 1050u, 1051u, 1042u, 1049u, 1056u, 1059u}) {
    if (CWnd* w = GetDlgItem(id)) {
      const CRect r = rectOf(w);
      w->MoveWindow(x, r.top, r.Width(), r.Height());
    }
  }
  dc.SelectObject(old);
}

void CPrivacySetDlg::OnPaint() {
  CPaintDC dc(this);
  if (!m_pImage) return;
  CRect rc;
  GetClientRect(&rc);
  if (!m_bCached) {
    m_dcCache.CreateCompatibleDC(&dc);
    m_bmpCache.CreateCompatibleBitmap(&dc, rc.Width(), rc.Height());
    m_dcCache.SelectObject(&m_bmpCache);
    m_dcCache.FillSolidRect(&rc, kColourKey);
    Gdiplus::Graphics(m_dcCache.m_hDC).DrawImage(m_pImage.get(), 0, 0, rc.Width(), rc.Height());
    m_bCached = true;
  }
  dc.FillSolidRect(&rc, kColourKey);
  Gdiplus::Graphics g(dc.m_hDC);
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetCompositingQuality(Gdiplus::CompositingQualityHighQuality);
  g.DrawImage(m_pImage.get(), 0, 0, rc.Width(), rc.Height());
}

HBRUSH CPrivacySetDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
  if (id == IDC_PRIVACY_YES || id == IDC_PRIVACY_NO_DETAILS || id == IDC_PRIVACY_NO) {
    pDC->SetBkMode(TRANSPARENT);
    if (m_bCached) {
      CRect r;
      pWnd->GetWindowRect(&r);
      ScreenToClient(&r);
      pDC->BitBlt(0, 0, r.Width(), r.Height(), &m_dcCache, r.left, r.top, SRCCOPY);
    }
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  if (id == IDC_EMAIL) {
    if (pWnd->GetWindowTextString() == Placeholder()) pDC->SetTextColor(RGB(211, 211, 211));
    return CArcBitmapDialog::OnCtlColor(pDC, pWnd, nCtlColor);
  }
  if (id == IDC_PRIVACY_POLICY) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  pDC->SetBkMode(TRANSPARENT);
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

BOOL CPrivacySetDlg::PreTranslateMessage(MSG* pMsg) {
  // System keys never reach the controls; the e-mail field takes typing.
  if (pMsg->message == WM_SYSKEYDOWN || pMsg->message == WM_SYSKEYUP) return TRUE;
  return CArcBitmapDialog::PreTranslateMessage(pMsg);
}

void CPrivacySetDlg::OnRadio(UINT nID) {
  for (UINT id : kRadios)
    if (CWnd* w = GetDlgItem(id)) w->SendMessage(BM_SETCHECK, id == nID ? BST_CHECKED : BST_UNCHECKED);
}

int CPrivacySetDlg::ParticipationValue() {
  const auto checked = [this](UINT id) {
    CWnd* w = GetDlgItem(id);
    return w && w->SendMessage(BM_GETCHECK) == BST_CHECKED;
  };
  if (checked(IDC_PRIVACY_YES)) return 1;
  if (checked(IDC_PRIVACY_NO_DETAILS)) return 2;
  if (checked(IDC_PRIVACY_NO)) return 0;
  return 1;
}

void CPrivacySetDlg::OnOK() {
  const int pattern = ParticipationValue();
  CString email = m_pEmail->GetWindowTextString();
  if (email == Placeholder()) email.Empty();
  SaveExperienceSettings(pattern, email);
  EndDialog(IDOK);
}

void CPrivacySetDlg::WriteExperiencePattern(int pattern) {
  const OwnedRegKey key = OpenOrCreate(HKEY_CURRENT_USER,
                                       u"Software\\" + m_strCompany + u"\\Experience\\" + m_strProduct + u"\\" +
                                           m_strVersion + u"\\" + m_strLanguage,
                                       KEY_ALL_ACCESS);
  if (!key) return;
  SetDword(key.get(), u"UserExperiencePattern", static_cast<DWORD>(pattern));
}

void CPrivacySetDlg::SaveExperienceSettings(int pattern, CString email) {
  if (pattern < 0) pattern = 0;
  WriteExperiencePattern(pattern);
  const OwnedRegKey key = OpenOrCreate(
      HKEY_CURRENT_USER, u"Software\\" + m_strCompany + u"\\" + m_strProduct + u"\\" + m_strVersion + u"\\" + m_strLanguage,
      KEY_ALL_ACCESS);
  if (!key) return;
  if (SetDword(key.get(), u"UserExperiencePattern", static_cast<DWORD>(pattern)) &&
      SetDword(key.get(), u"UserExperienceSet", pattern != 0 ? 1 : 0) && !email.IsEmpty())
    SetString(key.get(), u"UserEmailSet", email);
}
