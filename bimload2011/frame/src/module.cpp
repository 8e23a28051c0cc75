#include "bimload2011/module.h"

#include <atomic>
#include <cstdint>
#include <string>

#include "bimload2011/host_app_services.h"
#include "vx/win32.h"

namespace {

using VxBm::Format::ClassesContainer;
namespace Internals = VxBm::Format::version2011::Readers::Internals;

// The one module object of the process; null until the host asks for it and
// again once the host destroys it.
VxRxModule* g_moduleObject = nullptr;

// The full path of a loaded module's file. A path that does not fit the
// buffer is asked for again with a larger one; a lookup that fails, or a
// path longer than the platform's longest, is an error, never a path.
VxString moduleFileName(void* handle) {
  constexpr std::uint32_t kFirstSize = 260;
  constexpr std::uint32_t kLongestPath = 32768;
  for (std::uint32_t size = kFirstSize;; size *= 2) {
    std::u16string buffer(size, u'\0');
    const std::uint32_t length = GetModuleFileNameW(handle, buffer.data(), size);
    if (length == 0)
      throw VxError(Vnx::eInvalidInput,
                    "the path of the module file is unknown (error " + std::to_string(GetLastError()) + ")");
    if (length < size) {
      buffer.resize(length);
      return VxString(std::move(buffer));
    }
    if (size >= kLongestPath)
      throw VxError(Vnx::eInvalidInput, "the path of the module file is longer than " +
                                            std::to_string(kLongestPath - 1) + " characters");
  }
}

// The module object: the module class with the module handle and the
// load-reference count of the loaded module file.
template <class Module>
class Win32ModuleWrapper : public Module {
 public:
  explicit Win32ModuleWrapper(void* handle) : m_handle(handle) {}

  void* moduleHandle() override { return m_handle; }

  void destroyModuleObject() override {
    g_moduleObject = nullptr;
    delete this;
  }

  VxString moduleFilePath() override { return moduleFileName(m_handle); }

  void addLoadReference() override { m_loadReferences.fetch_add(1); }
  void releaseLoadReference() override { m_loadReferences.fetch_sub(1); }
  int loadReference() const override { return m_loadReferences.fetch_add(0); }

 private:
  mutable std::atomic<std::int32_t> m_loadReferences{0};
  void* m_handle;
};

}  // namespace

VxBmFormat2011ReadersModule::VxBmFormat2011ReadersModule(const VxBmFormat2011ReadersModule& other)
    : VxBmFormatIOModule(other) {}

VxBmFormat2011ReadersModule::VxBmFormat2011ReadersModule(VxBmFormat2011ReadersModule&& other)
    : VxBmFormatIOModule(other) {}

VxBmFormat2011ReadersModule& VxBmFormat2011ReadersModule::operator=(const VxBmFormat2011ReadersModule& other) {
  VxRxModule::operator=(other);
  return *this;
}

VxBmFormat2011ReadersModule& VxBmFormat2011ReadersModule::operator=(VxBmFormat2011ReadersModule&& other) {
  VxRxModule::operator=(other);
  return *this;
}

VxBmFormat2011ReadersModule::~VxBmFormat2011ReadersModule() = default;

void VxBmFormat2011ReadersModule::initApp() {
  VxBmModule::initApp();
  loadDependency(VxString(u"KX_Format2011Classes"));
  loadDependency(VxString(u"KX_FormatCommonReaders"));
}

void VxBmFormat2011ReadersModule::uninitApp() {
  Internals::HostAppServices::cleanup();
  VxBmModule::uninitApp();
  // Unloaded in the order they were loaded.
  UnloadDependency(VxString(u"KX_Format2011Classes"));
  UnloadDependency(VxString(u"KX_FormatCommonReaders"));
}

VxSmartPtr<ClassesContainer> VxBmFormat2011ReadersModule::container() {
  VxSmartPtr<ClassesContainer> result = VxBm::Format::version2011::Internals::HostAppServices::container();
  try {
    Internals::HostAppServices::initContainer(result);
    VxBm::Format::versionCommon::Readers::Internals::HostAppServices::initContainer(result);
  } catch (...) {
    result.reset();
    throw;
  }
  return result;
}

void VxBmFormat2011ReadersModule::initContainer(VxSmartPtr<ClassesContainer>& classes) {
  Internals::HostAppServices::initContainer(classes);
}

int vxrxGetApiVersion(int* major, int* minor, int* build, int* revision) {
  *major = 25;
  *minor = 0;
  *build = 0;
  *revision = 0;
  return 0;
}

VxRxModule* vxrxCreateModuleObject(void** moduleHandle) {
  if (g_moduleObject) return g_moduleObject;
  void* const handle = *moduleHandle;
  g_moduleObject = new Win32ModuleWrapper<VxBmFormat2011ReadersModule>(handle);
  *moduleHandle = nullptr;
  return g_moduleObject;
}
