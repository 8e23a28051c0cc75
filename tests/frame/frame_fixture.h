// A started module (created, initApp run) for the duration of one test, over
// the live-object guard; the container journal starts empty.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "modframe/host_app_services.h"
#include "modframe/module.h"
#include "support/live_guard.h"
#include "version_data.h"
#include "vx/compose.h"
#include "vx/journal.h"
#include "vx/model.h"

namespace frametest {

using VxBm::Format::ClassesContainer;
using MODFRAME_NS::HostAppServices;
using MODFRAME_NS::registeredContainers;
using Lines = std::vector<std::string>;

// The host's journal of the module's compose-for-load functions (in the
// format-2011 host, that of both loaders), and the end of failing them.
std::vector<vx::ComposeCall> composeCalls();
void clearComposeCalls();
void stopFailingComposes();

inline Lines journalSince(std::size_t from) {
  auto lines = vx::journalLines();
  return {lines.begin() + static_cast<long>(from), lines.end()};
}

// The compose-for-load adds among the journal lines of one initContainer.
inline Lines hooksOf(const Lines& adds) {
  if (adds.size() < 1 + kVersion.hooks) throw std::runtime_error("fewer adds than the fast reader and the hooks");
  return {adds.begin() + 1, adds.begin() + 1 + static_cast<long>(kVersion.hooks)};
}

class StartedModule : public vxtest::LiveGuard {
 protected:
  void SetUp() override {
    LiveGuard::SetUp();
    void* slot = nullptr;
    module = vxrxCreateModuleObject(&slot);
    vx::clearJournal();
    module->initApp();
    loadLines = vx::journalLines().size();
  }
  void TearDown() override {
    ClassesContainer::failAddAfter(0);
    if (!stopped) module->uninitApp();
    module->destroyModuleObject();
    LiveGuard::TearDown();
  }
  VxBmFormatIOModule* io() const { return static_cast<VxBmFormatIOModule*>(module); }
  // The compose-for-load adds of one container() call.
  Lines containerHooks() {
    auto c = io()->container();
    return hooksOf(journalSince(loadLines));
  }

  void stop() {
    module->uninitApp();
    stopped = true;
  }

  VxRxModule* module = nullptr;
  bool stopped = false;
  std::size_t loadLines = 0;
};

}  // namespace frametest
