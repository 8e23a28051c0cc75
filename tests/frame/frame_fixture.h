// A started module (created, initApp run) for the duration of one test, over
// the live-object guard; the container journal starts empty.
#pragma once

#include <string>
#include <vector>

#include "modframe/host_app_services.h"
#include "modframe/module.h"
#include "support/live_guard.h"
#include "module_slots.h"
#include "vx/journal.h"
#include "vx/model.h"

namespace frametest {

using VxBm::Format::ClassesContainer;
using MODFRAME_NS::HostAppServices;
using MODFRAME_NS::registeredContainers;
using Lines = std::vector<std::string>;

inline Lines journalSince(std::size_t from) {
  auto lines = vx::journalLines();
  return {lines.begin() + static_cast<long>(from), lines.end()};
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
    ClassesContainer::failRemoveAfter(0);
    if (!stopped) module->uninitApp();
    destroyModule(module);
    LiveGuard::TearDown();
  }
  VxBmFormatIOModule* io() const { return static_cast<VxBmFormatIOModule*>(module); }

  void stop() {
    module->uninitApp();
    stopped = true;
  }

  VxRxModule* module = nullptr;
  bool stopped = false;
  std::size_t loadLines = 0;
};

}  // namespace frametest
