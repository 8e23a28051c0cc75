// The installer keeps its configuration and the state of its flows in
// process-wide globals, and a test program runs many installer tests in one
// process: every fixture of an installer test starts from this one reset,
// then sets what its tests assume. A new global of the installer is added
// here, and so reaches every fixture.
#pragma once

// Every global of the installer's configuration (Setup.ini, the system
// probes, the setup mode), of its install job (phase, registered user,
// install-log error, uninstall splash), of its package runners (the
// progress page's window) and of its pages (the licence agreement) back at
// the value the program starts with. The loaded resource library and
// msi.dll have resets of their own (engine_test::ForgetResourceLibrary,
// runners_test::ResetWindowsInstaller).
void ResetInstallerGlobals();
