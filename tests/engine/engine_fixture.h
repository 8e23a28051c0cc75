// A machine with the installation medium on drive D: (the program is
// D:\Setup.exe) and the engine's globals at their start values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/restext.h"
#include "engine/tipbox.h"
#include "support/installer_globals.h"
#include "support/string_pack.h"
#include "support/temp_machine.h"
#include "win32core/file.h"

struct ShownBox {
  int type;
  CString text;
  HWND notify;
};

class EngineTest : public ::testing::Test {
 protected:
  TempMachine m;
  static inline std::vector<ShownBox> boxes;

  EngineTest() {
    std::filesystem::create_directories(m.host("D"));
    win32::ReloadMachineProfile();  // drive D: appears
    win32::SetModulePath(CString(u"D:\\Setup.exe"));
    engine_test::ForgetResourceLibrary();
    boxes.clear();
    SetTipMessageBoxHandler([](int type, const CString& text, HWND notify) {
      boxes.push_back({type, text, notify});
      return IDOK;
    });
    ResetGlobals();
  }
  ~EngineTest() override {
    FreePackages();
    SetTipMessageBoxHandler(nullptr);
    engine_test::ForgetResourceLibrary();
    win32::SetModulePath(CString());
  }

  static void ResetGlobals() { ResetInstallerGlobals(); }

  void WriteSetupIni(const std::string& text) { m.WriteFile("D/Setup.ini", text); }

  // Writes a resource pack holding string resources (id, UTF-8 text) to
  // D:\Wrenfold.dll or another path below the root.
  void BuildPack(const std::vector<std::pair<unsigned, std::string>>& strings, const std::string& rel = "D/Wrenfold.dll") {
    m.WriteFile(rel, StringResourcePack(strings));
  }
};
