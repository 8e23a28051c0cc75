// The default user's steps on the wizard's pages (SETUPWIZ_SCRIPT) for the
// flows a run of the sample medium's Setup.exe is taken through: by the
// installer tests' cases and by the benchmark that times a repair
// (bench/records_look/).
#pragma once

namespace vxtest {

// A fresh installation into C:\Apps\M, which makes the 10 shortcuts.
inline constexpr char kFreshInApps[] =
    "page 102; type 1023 C:\\Apps\\M; click 1037; click 1018; page 110; click "
    "1001; page 110; click 1001";
// The same into the default folder.
inline constexpr char kFreshInDefault[] =
    "page 102; click 1037; click 1018; page 110; click 1001; page 110; click "
    "1001";
// A repair, and a modification, from the maintenance page.
inline constexpr char kRepair[] = "page 116; click 3002; click 1; page 110; click 1001";
inline constexpr char kModify[] = "page 116; click 3001; click 1; page 105; click 1001; page 110; click 1001";
// An uninstall from the maintenance page, its question answered "ok".
inline constexpr char kUninstall[] = "page 116; click 3003; click 1";

}  // namespace vxtest
