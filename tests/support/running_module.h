// A reader module file loaded as the host loads it and started, for a whole
// test suite: its container's readers factories are what the tests call.
#pragma once

#include <string>

#include "vx/hosting.h"
#include "vx/module.h"

namespace vxtest {

class RunningModule {
 public:
  explicit RunningModule(const std::string& path) : m_module(path) {
    m_module.module()->initApp();
    m_container = m_module.module()->container();
  }
  ~RunningModule() {
    m_container.reset();
    m_module.module()->uninitApp();
  }
  RunningModule(const RunningModule&) = delete;
  RunningModule& operator=(const RunningModule&) = delete;
  VxBm::Format::ClassesContainer* container() const { return m_container.get(); }

 private:
  vx::HostedModule m_module;
  VxSmartPtr<VxBm::Format::ClassesContainer> m_container;
};

}  // namespace vxtest
