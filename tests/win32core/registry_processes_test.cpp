// Several processes writing one hive at once: every key and value each of
// them wrote, and every delete each of them made, is in the hive afterwards.
// The writers are real processes (forked), released together by closing a
// pipe they wait on; nothing depends on timing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_machine.h"
#include "win32core/cstring.h"
#include "win32core/registry.h"

namespace {

constexpr int kWriters = 3;
constexpr DWORD kItems = 12;
constexpr const char16_t* kShared = u"SOFTWARE\\Shared";

std::u16string Name(const char* format, int writer, DWORD item) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, writer, item);
  return win32::Utf8ToUtf16(buf);
}

// The calls of one writer; the first that fails is named on stderr.
bool RunWriter(int w) {
  auto ok = [&](LSTATUS r, const char* what, DWORD i) {
    if (r == ERROR_SUCCESS) return true;
    std::fprintf(stderr, "writer %d item %u: %s returned %ld\n", w, i, what, static_cast<long>(r));
    return false;
  };
  HKEY shared = nullptr;
  if (!ok(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kShared, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &shared, nullptr),
          "creating the shared key", 0))
    return false;
  for (DWORD i = 0; i < kItems; ++i) {
    // A value of its own in the key every writer writes.
    const DWORD data = static_cast<DWORD>(w) * 1000 + i;
    if (!ok(RegSetValueExW(shared, Name("w%dv%u", w, i).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4),
            "RegSetValueExW", i))
      return false;
    // A key of its own, created and given a default value.
    HKEY sub = nullptr;
    if (!ok(RegCreateKeyExW(shared, Name("W%d\\K%u", w, i).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                            nullptr),
            "RegCreateKeyExW", i))
      return false;
    const std::u16string text = Name("writer %d key %u", w, i);
    const LSTATUS set = RegSetValueExW(sub, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(sub);
    if (!ok(set, "RegSetValueExW (default)", i)) return false;
    // Every third value and key deleted again.
    if (i % 3 == 2 && (!ok(RegDeleteValueW(shared, Name("w%dv%u", w, i).c_str()), "RegDeleteValueW", i) ||
                       !ok(RegDeleteTreeW(shared, Name("W%d\\K%u", w, i).c_str()), "RegDeleteTreeW", i)))
      return false;
  }
  RegCloseKey(shared);
  return true;
}

// Starts the writers, lets them go at once and waits for them; the writers
// that failed.
std::vector<std::string> RunWriters() {
  int gate[2];
  if (pipe(gate) != 0) return {"no pipe"};
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) < 0) {
      }
      _exit(RunWriter(w) ? 0 : 1);
    }
    if (pid > 0) pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // every writer reads the end of the pipe now
  std::vector<std::string> failed;
  if (pids.size() != kWriters) failed.push_back("fork failed");
  for (std::size_t n = 0; n < pids.size(); ++n) {
    int status = 0;
    waitpid(pids[n], &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed.push_back("writer " + std::to_string(n));
  }
  return failed;
}

TEST(RegistryProcesses, WritersOfOneHiveLoseNothing) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempMachine m;
    EXPECT_EQ(RunWriters(), std::vector<std::string>());
    win32::ReloadMachineProfile();  // read back from the file
    HKEY shared = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kShared, 0, KEY_READ, &shared), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(shared, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, kWriters * (kItems - kItems / 3));
    std::vector<std::string> wrong;  // what a writer wrote and the hive lacks, or holds though deleted
    for (int w = 0; w < kWriters; ++w) {
      for (DWORD i = 0; i < kItems; ++i) {
        const std::string item = "writer " + std::to_string(w) + " item " + std::to_string(i);
        const bool kept = i % 3 != 2;
        DWORD data = 0, cb = 4;
        const LSTATUS got = RegQueryValueExW(shared, Name("w%dv%u", w, i).c_str(), nullptr, nullptr,
                                             reinterpret_cast<BYTE*>(&data), &cb);
        if ((got == ERROR_SUCCESS) != kept) wrong.push_back(item + (kept ? ": value" : ": deleted value"));
        if (got == ERROR_SUCCESS && data != static_cast<DWORD>(w) * 1000 + i) wrong.push_back(item + ": value data");
        HKEY sub = nullptr;
        const bool present = RegOpenKeyExW(shared, Name("W%d\\K%u", w, i).c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS;
        if (present != kept) wrong.push_back(item + (kept ? ": key" : ": deleted key"));
        if (!present) continue;
        char16_t text[64] = {};
        DWORD cbText = sizeof text - 2;
        if (RegQueryValueExW(sub, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &cbText) != ERROR_SUCCESS ||
            std::u16string(text) != Name("writer %d key %u", w, i))
          wrong.push_back(item + ": default value");
        RegCloseKey(sub);
      }
    }
    EXPECT_EQ(wrong, std::vector<std::string>());
    RegCloseKey(shared);
    // The Windows values of the new machine are still there too.
    HKEY nt = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &nt),
              ERROR_SUCCESS);
    RegCloseKey(nt);
  }
}

}  // namespace
