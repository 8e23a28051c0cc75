// Registry keys the installer holds, and the values it reads and writes.
#pragma once

#include "win32core/cstring.h"
#include "win32core/registry.h"
#include "win32core/types.h"

// A registry key its holder closes (RegCloseKey) when it lets it go. Only
// one holder has a key at a time: moving hands it on, and the holder moved
// from closes nothing.
class OwnedRegKey {
 public:
  OwnedRegKey() = default;
  explicit OwnedRegKey(HKEY key) : m_key(key) {}
  OwnedRegKey(OwnedRegKey&& other) noexcept : m_key(other.release()) {}
  OwnedRegKey& operator=(OwnedRegKey&& other) noexcept {
    reset(other.release());
    return *this;
  }
  OwnedRegKey(const OwnedRegKey&) = delete;
  OwnedRegKey& operator=(const OwnedRegKey&) = delete;
  ~OwnedRegKey() { reset(); }

  // Takes key; the key held so far is closed unless it is key itself.
  void reset(HKEY key = nullptr);
  // Gives the key up without closing it.
  HKEY release() {
    HKEY key = m_key;
    m_key = nullptr;
    return key;
  }
  // Closes the key held and gives the place an opening call writes the new
  // one to.
  HKEY* put() {
    reset();
    return &m_key;
  }
  HKEY get() const { return m_key; }
  explicit operator bool() const { return m_key != nullptr; }

 private:
  HKEY m_key = nullptr;
};

// Opens the key with full access, else creates it with createAccess; an
// empty holder when both fail.
OwnedRegKey OpenOrCreate(HKEY root, LPCWSTR path, REGSAM createAccess);
// What a text read makes of a value of an odd number of bytes, whose last
// byte is half a UTF-16 unit.
enum class OddByte {
  Drop,  // whole units only
  Keep,  // the last byte is a character of its own, as in a zeroed buffer read as text
};
// Reads a text value into a buffer of `bytes` bytes, up to its first zero;
// FALSE on any failure. pType, when given, gets the value's type.
// The probes' reads drop an odd last byte; the job's, the hyperlink's and
// the Installer check's keep it, as they always read it: kept apart so that
// neither changes what it returns.
BOOL QueryString(HKEY key, LPCWSTR name, DWORD bytes, CString& out, OddByte odd = OddByte::Drop,
                 DWORD* pType = nullptr);
// Writes a REG_SZ value with its terminating zero; false when it cannot be
// stored.
bool SetString(HKEY key, LPCWSTR name, const CString& value);
// Writes a REG_DWORD value; false when it cannot be stored.
bool SetDword(HKEY key, LPCWSTR name, DWORD value);

// The key below HKLM that holds every product's Add/Remove entry.
inline constexpr const char16_t* kUninstallEntriesKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// What ends the name of a beta edition's Add/Remove entry.
inline constexpr const char16_t kBetaSuffix[] = u" beta";
// The name of this product's edition in `languageLower` (a language in
// lower case): "<caption>_<language>", the beta's with kBetaSuffix.
CString EditionName(const CString& languageLower, bool beta);
// The Add/Remove entry of this product's edition in the medium's language:
// kUninstallEntriesKey + "\" + EditionName.
CString EditionUninstallKey(bool beta);
