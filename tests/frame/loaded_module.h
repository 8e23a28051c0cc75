// The built module file loaded as the host loads it, and the names it exports.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "version_data.h"
#include "vx/module.h"

namespace frametest {

// The exported name of a HostAppServices member, its mangled tail given.
inline std::string servicesSymbol(const char* member) {
  return std::string("_ZN4VxBm6Format11version") + kVersion.version + "7Readers9Internals15HostAppServices" + member;
}

inline const std::string kInitContainer = servicesSymbol("13initContainerER10VxSmartPtrINS0_16ClassesContainerEE");
inline const std::string kUninitContainer =
    servicesSymbol("15uninitContainerER10VxSmartPtrINS0_16ClassesContainerEE");

using Services = void (*)(VxSmartPtr<VxBm::Format::ClassesContainer>&);

// A module file loaded for one test and unloaded at its end.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path) : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!m_handle) throw std::runtime_error(dlerror());
  }
  ~LoadedModule() {
    if (m_handle) dlclose(m_handle);
  }
  void* handle() const { return m_handle; }
  void* symbol(const std::string& name) const { return dlsym(m_handle, name.c_str()); }
  VxRxModule* create() {
    void* slot = m_handle;
    auto create = reinterpret_cast<VxRxCreateModuleObjectFn>(symbol("vxrxCreateModuleObject"));
    return create(&slot);
  }
  void unload() {
    dlclose(m_handle);
    m_handle = nullptr;
  }

 private:
  void* m_handle;
};

}  // namespace frametest
