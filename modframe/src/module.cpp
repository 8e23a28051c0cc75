#include "modframe/module.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "modframe/host_app_services.h"
#include "vx/win32.h"

namespace {

using VxBm::Format::ClassesContainer;
namespace Internals = MODFRAME_NS;

// The one module object of the process; null until the host asks for it and
// again once the host destroys it.
VxRxModule* g_moduleObject = nullptr;

// The full path of a loaded module's file. A path that does not fit the
// buffer is asked for again with a larger one, the last of which holds the
// platform's longest path (32767 units and the terminating null); a lookup
// that fails, or a path longer than that, is an error, never a path.
VxString modulePath(void* handle) {
  constexpr std::uint32_t kFirstSize = 260;
  constexpr std::uint32_t kLongestPath = 32768;
  for (std::uint32_t size = kFirstSize;; size = std::min(size * 2, kLongestPath)) {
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

// The slots that destroy the module object and give its file's path, by the
// names the module's host SDK gives them (vx/module.h).
#ifdef VX_MODULE_NAMES_2011
#define MODFRAME_DESTROY_SLOT destroyModule
#define MODFRAME_FILE_SLOT moduleFileName
#else
#define MODFRAME_DESTROY_SLOT destroyModuleObject
#define MODFRAME_FILE_SLOT moduleFilePath
#endif

// The module object: the module class with the module handle and the
// load-reference count of the loaded module file.
template <class Module>
class Win32ModuleWrapper : public Module {
 public:
  explicit Win32ModuleWrapper(void* handle) : m_handle(handle) {}

  void* moduleHandle() override { return m_handle; }

  // The pointer is cleared before the object goes, so that a later
  // vxrxCreateModuleObject makes a new one.
  void MODFRAME_DESTROY_SLOT() override {
    g_moduleObject = nullptr;
    delete this;
  }

  VxString MODFRAME_FILE_SLOT() override { return modulePath(m_handle); }

  void addLoadReference() override { m_loadReferences.fetch_add(1); }
  void releaseLoadReference() override { m_loadReferences.fetch_sub(1); }
  int loadReference() const override { return m_loadReferences.fetch_add(0); }

 private:
  mutable std::atomic<std::int32_t> m_loadReferences{0};
  void* m_handle;
};

}  // namespace

MODFRAME_MODULE_CLASS::MODFRAME_MODULE_CLASS() = default;

MODFRAME_MODULE_CLASS::MODFRAME_MODULE_CLASS(const MODFRAME_MODULE_CLASS& other)
    : VxBmFormatIOModule(other) {}

MODFRAME_MODULE_CLASS::MODFRAME_MODULE_CLASS(MODFRAME_MODULE_CLASS&& other)
    : VxBmFormatIOModule(other) {}

MODFRAME_MODULE_CLASS& MODFRAME_MODULE_CLASS::operator=(const MODFRAME_MODULE_CLASS& other) {
  VxRxModule::operator=(other);
  return *this;
}

MODFRAME_MODULE_CLASS& MODFRAME_MODULE_CLASS::operator=(MODFRAME_MODULE_CLASS&& other) {
  VxRxModule::operator=(other);
  return *this;
}

MODFRAME_MODULE_CLASS::~MODFRAME_MODULE_CLASS() = default;

void MODFRAME_MODULE_CLASS::initApp() {
  VxBmModule::initApp();
  loadDependency(VxString(MODFRAME_CLASSES_MODULE));
  loadDependency(VxString(u"KX_FormatCommonReaders"));
}

void MODFRAME_MODULE_CLASS::uninitApp() {
  Internals::HostAppServices::cleanup();
  VxBmModule::uninitApp();
  // Unloaded in the order they were loaded.
  UnloadDependency(VxString(MODFRAME_CLASSES_MODULE));
  UnloadDependency(VxString(u"KX_FormatCommonReaders"));
}

// The same steps as the static HostAppServices::container(), taken here
// rather than by calling it: the two are separate operations.
VxSmartPtr<ClassesContainer> MODFRAME_MODULE_CLASS::container() {
  return Internals::fillContainer(::VxBm::Format::MODFRAME_VERSION_NAMESPACE::Internals::HostAppServices::container());
}

void MODFRAME_MODULE_CLASS::initContainer(VxSmartPtr<ClassesContainer>& classes) {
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
  g_moduleObject = new Win32ModuleWrapper<MODFRAME_MODULE_CLASS>(handle);
  *moduleHandle = nullptr;
  return g_moduleObject;
}
