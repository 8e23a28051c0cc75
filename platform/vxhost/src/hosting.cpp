#include "vx/hosting.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstring>

#include "vx/order.h"
#include "vx/win32.h"

namespace {
thread_local std::uint32_t g_lastError = 0;
std::u16string g_reportedPath;
}

void vx::reportModulePathAs(std::u16string path) { g_reportedPath = std::move(path); }

std::uint32_t GetLastError() { return g_lastError; }
void SetLastError(std::uint32_t code) { g_lastError = code; }

std::uint32_t GetModuleFileNameW(void* module, char16_t* buffer, std::uint32_t size) {
  if (vx::order::on()) vx::order::note("GetModuleFileNameW " + std::to_string(size));
  link_map* map = nullptr;
  if (g_reportedPath.empty() &&
      (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name)) {
    SetLastError(ERROR_MOD_NOT_FOUND_CODE);
    return 0;
  }
  std::u16string path = g_reportedPath.empty() ? vx::utf8ToUtf16(map->l_name) : g_reportedPath;
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER_CODE);
    return 0;
  }
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), (size - 1) * sizeof(char16_t));
    buffer[size - 1] = u'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER_CODE);
    return size;
  }
  std::memcpy(buffer, path.data(), path.size() * sizeof(char16_t));
  buffer[path.size()] = u'\0';
  SetLastError(ERROR_SUCCESS_CODE);
  return static_cast<std::uint32_t>(path.size());
}

namespace vx {

HostedModule::HostedModule(const std::string& path) {
  // Kept loaded for the life of the process: the classes it defines stay valid.
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!m_handle) throw VxError(Vnx::eInvalidInput, std::string("cannot load module: ") + dlerror());
  auto api = reinterpret_cast<VxRxGetApiVersionFn>(dlsym(m_handle, "vxrxGetApiVersion"));
  m_create = reinterpret_cast<VxRxCreateModuleObjectFn>(dlsym(m_handle, "vxrxCreateModuleObject"));
  if (!api || !m_create) throw VxError(Vnx::eInvalidInput, "module " + path + " lacks the module entry points");
  m_apiResult = api(&m_api[0], &m_api[1], &m_api[2], &m_api[3]);
  void* slot = m_handle;
  VxRxModule* object = m_create(&slot);
  m_module = dynamic_cast<VxBmFormatIOModule*>(object);
  if (!m_module) throw VxError(Vnx::eInvalidInput, "module " + path + " is not a format reader module");
}

HostedModule::~HostedModule() {
  if (m_module) m_module->destroyModuleObject();
}

int versionOf(const VxBm::Format::ClassesContainer* container) {
  if (!container) return 0;
  auto same = [&](int version, auto getter) {
    try {
      return getter().get() == container ? version : 0;
    } catch (const VxError&) {
      return 0;
    }
  };
  if (int v = same(2018, [] { return VxBm::Format::version2018::Internals::HostAppServices::container(); })) return v;
  return same(2011, [] { return VxBm::Format::version2011::Internals::HostAppServices::container(); });
}

}  // namespace vx
