// Loading a reader module the way the host does: the module file, its two
// exported entry points and the module object.
#pragma once

#include <array>
#include <string>

#include "vx/module.h"

namespace vx {

class VX_EXPORT HostedModule {
 public:
  // Loads the file and creates the module object; throws VxError on failure.
  explicit HostedModule(const std::string& path);
  ~HostedModule();
  HostedModule(const HostedModule&) = delete;
  HostedModule& operator=(const HostedModule&) = delete;

  VxBmFormatIOModule* module() const noexcept { return m_module; }
  const std::array<int, 4>& apiVersion() const noexcept { return m_api; }
  int apiResult() const noexcept { return m_apiResult; }
  void* handle() const noexcept { return m_handle; }
  VxRxCreateModuleObjectFn createModuleObject() const noexcept { return m_create; }

 private:
  void* m_handle = nullptr;
  VxRxCreateModuleObjectFn m_create = nullptr;
  VxBmFormatIOModule* m_module = nullptr;
  std::array<int, 4> m_api{};
  int m_apiResult = -1;
};

// The format version a container serves (2018, 2011), 0 when neither.
VX_EXPORT int versionOf(const VxBm::Format::ClassesContainer* container);

}  // namespace vx
