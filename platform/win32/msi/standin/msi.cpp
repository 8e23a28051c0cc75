// The stand-in msi.dll: installs fixture "packages" (see win32/msi.h).
// It reaches the machine only through the host services it is attached to:
// a package is read from the file the program opens for it.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "locking/guarded.h"
#include "utf/utf.h"
#include "win32msi/msi.h"
#include "win32msi/native_module.h"

namespace {

// Plays back a small text script in place of a real installer package. The export table hands out
// three functions: two store the user-interface settings in g_ui under its lock, and the third
// copies those settings, reads the script through the attached host, calls the stored handler for
// its messages and returns the script's result. Settings must therefore be made before the install
// that should use them. Each function also reports through Journal. Until a host is attached
// nothing is journalled and an install ends with 1619.
const Win32HostServices* g_host = nullptr;
// The user-interface settings the installer made.
struct UiSettings {
  INSTALLUILEVEL level = INSTALLUILEVEL_DEFAULT;
  INSTALLUI_HANDLERW handler = nullptr;
  DWORD filter = 0;
  LPVOID context = nullptr;
};
locking::Guarded<UiSettings> g_ui;

std::u16string FromUtf8(const std::string& s) { return utf::Utf8ToUtf16(s); }

std::u16string Ascii(const std::string& s) { return FromUtf8(s); }

std::u16string Hex(unsigned long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lX", v);
  return Ascii(buf);
}

void Journal(const std::u16string& line) {
  if (g_host && g_host->journal) g_host->journal(line.c_str());
}

INSTALLUILEVEL SetInternalUI(INSTALLUILEVEL level, HWND*) {
  const auto ui = g_ui.lock();
  Journal(u"MsiSetInternalUI " + Hex(static_cast<unsigned long>(level)));
  const INSTALLUILEVEL old = ui->level;
  // INSTALLUILEVEL_NOCHANGE makes the call a pure query of the current level.
  if (level != INSTALLUILEVEL_NOCHANGE) ui->level = level;
  return old;
}

// Swaps handler, filter and context under one lock, so an install never pairs one caller's handler
// with another's context. Only the old handler is returned. A non-null context must be
// NUL-terminated UTF-16.
INSTALLUI_HANDLERW SetExternalUIW(INSTALLUI_HANDLERW handler, DWORD filter, LPVOID context) {
  const auto ui = g_ui.lock();
  std::u16string line = u"MsiSetExternalUIW ";
  line += Hex(filter);
  // The installer's context is a text (as the handler's contract with it says); the journal shows it.
  if (context) {
    line += u' ';
    line += static_cast<const char16_t*>(context);
  }
  Journal(line);
  const INSTALLUI_HANDLERW old = ui->handler;
  ui->handler = handler;
  ui->filter = filter;
  ui->context = context;
  return old;
}

UINT InstallProductW(LPCWSTR package, LPCWSTR commandLine) {
  // The handler runs without the lock held.
  const UiSettings ui = *g_ui.lock();
  const INSTALLUI_HANDLERW handler = ui.handler;
  const DWORD filter = ui.filter;
  const LPVOID context = ui.context;
  Journal(u"MsiInstallProductW " + std::u16string(package ? package : u"(null)") + u"|" +
          std::u16string(commandLine ? commandLine : u"(null)"));
  // Opened by the program, through the folder it holds the package's
  // drive by, and read whole.
  std::string bytes;
  const int fd = package && g_host ? g_host->openFile(package) : -1;
  bool whole = fd >= 0;
  for (char buffer[4096]; whole;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried; any other negative count leaves `whole` false, so
    // a partly read script is never run.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = n == 0;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  if (!whole) {
    Journal(u"result 1619");
    return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  }
  std::istringstream in(bytes);
  // Stays 0 (success) without a "result" line; with several, the last one wins.
  UINT result = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "result") {
      // Base 0 accepts decimal and hex: "1603" and "0x643" give the same result.
      result = static_cast<UINT>(std::strtoul(value.c_str(), nullptr, 0));
    } else if (key == "message") {
      // For "message=0x01000000 Disk full", strtoul stops at the space; that one separator is
      // dropped, leaving "Disk full" with kind 1, which needs filter bit 0x2.
      char* end = nullptr;
      const auto type = static_cast<UINT>(std::strtoul(value.c_str(), &end, 0));
      std::string text = end ? end : "";
      const bool hasText = !text.empty();
      if (hasText) text.erase(0, 1);
      const UINT kind = type >> 24;
      // The bound on kind comes before the shift, since shifting a 32-bit value by 32 or more is
      // undefined.
      if (!handler || kind > 31 || !(filter & (1u << kind))) continue;
      const std::u16string t = FromUtf8(text);
      Journal(u"message " + Hex(type) + (hasText ? u" " + t : u""));
      // The reply is only journalled; it does not stop the script.
      const int reply = handler(context, type, hasText ? t.c_str() : nullptr);
      Journal(u"reply " + Ascii(std::to_string(reply)));
    }
  }
  Journal(u"result " + Ascii(std::to_string(result)));
  return result;
}

// The null pair ends the table. A caller must cast each pointer back to its real signature before
// calling it.
const Win32NativeExport kExports[] = {
    {"MsiSetInternalUI", reinterpret_cast<void (*)()>(&SetInternalUI)},
    {"MsiSetExternalUIW", reinterpret_cast<void (*)()>(&SetExternalUIW)},
    {"MsiInstallProductW", reinterpret_cast<void (*)()>(&InstallProductW)},
    {nullptr, nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Win32NativeExport* Win32ModuleExports() { return kExports; }
extern "C" __attribute__((visibility("default"))) void Win32ModuleAttach(const Win32HostServices* host) {
  // The pointer is kept, not the structure, so the host's services must outlive every later call.
  g_host = host;
}
