// The record of platform calls that have no work to do in the window model,
// and the start-up calls of the class library that only record themselves.
#include "locking/guarded.h"
#include "win32ui/afxui.h"
#include "win32ui/commctrl.h"

namespace {
locking::Guarded<std::vector<std::u16string>> g_calls;
}  // namespace

namespace win32ui {
void RecordPlatformCall(std::u16string call) {
  g_calls.lock()->push_back(std::move(call));
}
std::vector<std::u16string> PlatformCalls() {
  return *g_calls.lock();
}
void ClearPlatformCalls() {
  g_calls.lock()->clear();
}
}  // namespace win32ui

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  std::u16string classes;
  DWORD v = picce->dwICC;
  do {
    classes.insert(classes.begin(), u"0123456789abcdef"[v & 0xF]);
    v >>= 4;
  } while (v);
  win32ui::RecordPlatformCall(u"InitCommonControlsEx(0x" + classes + u")");
  return TRUE;
}

BOOL AfxInitRichEdit2() {
  win32ui::RecordPlatformCall(u"AfxInitRichEdit2");
  return TRUE;
}

void AfxEnableControlContainer() { win32ui::RecordPlatformCall(u"AfxEnableControlContainer"); }

CShellManager::CShellManager() { win32ui::RecordPlatformCall(u"CShellManager"); }
CShellManager::~CShellManager() { win32ui::RecordPlatformCall(u"~CShellManager"); }

void CWinApp::OnHelp() { win32ui::RecordPlatformCall(u"CWinApp::OnHelp"); }

BOOL CWinThread::OnCmdMsg(UINT id) {
  auto it = m_commandMap.find(id);
  if (it == m_commandMap.end()) return FALSE;
  auto fn = it->second;
  fn();
  return TRUE;
}
