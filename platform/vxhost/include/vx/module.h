// Modules of the runtime-extension mechanism, and the host modules the reader
// modules depend on (the version class modules and the shared readers).
#pragma once

#include <atomic>
#include <map>

#include "vx/container.h"
#include "vx/rx.h"
#include "vx/string.h"

// The host SDK that format-2011 modules are built with (VX_MODULE_NAMES_2011)
// names three slots differently: destroyModule, moduleFileName and
// isGrxExtend. The slots, their order and the host's calls through them are
// the same, so the host drives a module of either SDK alike.
class VX_EXPORT VxRxModule : public VxRxObject {
 public:
  virtual void* moduleHandle() = 0;
#ifdef VX_MODULE_NAMES_2011
  virtual void destroyModule() = 0;
#else
  virtual void destroyModuleObject() = 0;
#endif
  virtual void initApp();
  virtual void uninitApp();
#ifdef VX_MODULE_NAMES_2011
  virtual VxString moduleFileName() = 0;
#else
  virtual VxString moduleFilePath() = 0;
#endif
  virtual void addRxClass(VxRxClass* cls);
  virtual void delRxClass(VxRxClass* cls);
#ifdef VX_MODULE_NAMES_2011
  virtual bool isGrxExtend() const { return false; }
#else
  virtual bool isVkrExtend() const;
#endif
  virtual void addLoadReference();
  virtual void releaseLoadReference();
  virtual int loadReference() const;
  virtual bool isApplicationLocked() const;
  virtual void setApplicationLock(bool locked);

 protected:
  VxRxModule() = default;
  VxRxModule(const VxRxModule&) = default;
  VxRxModule& operator=(const VxRxModule&) = default;

 private:
  bool m_locked = false;
};

class VX_EXPORT VxBmModule : public VxRxModule {
 public:
  void initApp() override;
  void uninitApp() override;
  // Loads a host module by name (no file extension); journaled.
  void loadDependency(const VxString& name);
  void UnloadDependency(const VxString& name);
};

class VX_EXPORT VxBmFormatIOModule : public VxBmModule {
 public:
  static VxRxClass* desc();
  VxRxClass* isA() const override;
  virtual VxSmartPtr<VxBm::Format::ClassesContainer> container() = 0;
  virtual void initContainer(VxSmartPtr<VxBm::Format::ClassesContainer>& classes) = 0;
};

// The entry points every module exports.
extern "C" {
using VxRxGetApiVersionFn = int (*)(int*, int*, int*, int*);
using VxRxCreateModuleObjectFn = VxRxModule* (*)(void**);
}

namespace vx {
// How often a host module is loaded now (0: not loaded).
VX_EXPORT int dependencyLoadCount(const VxString& name);
// Fault injection: the k-th loadDependency from now (1-based) throws VxError
// and loads nothing; 0 disables.
VX_EXPORT void failDependencyLoadAfter(long k);
// The same for UnloadDependency: the k-th call from now throws VxError and
// unloads nothing; 0 disables.
VX_EXPORT void failDependencyUnloadAfter(long k);
// How often the base initApp / uninitApp ran.
VX_EXPORT int baseInitAppCalls();
VX_EXPORT int baseUninitAppCalls();

// What a version class module knows of its version: class names by index and
// unused-storage classes by key. Set by the model library at start-up.
struct VersionClasses {
  std::map<unsigned, const char*> classes;
  std::map<int, const char*> storages;
};
VX_EXPORT void defineVersionClasses(int version, VersionClasses classes);
VX_EXPORT int sharedReadersInitCalls();
}  // namespace vx

namespace VxBm::Format {
namespace version2018 {
namespace classes::Index {
enum Enum : unsigned {};
}
namespace UnusedStorages {
enum Enum : int {};
}
namespace Internals {
struct VX_EXPORT HostAppServices {
  static VxSmartPtr<ClassesContainer> container();
  static const std::map<UnusedStorages::Enum, VxTfClass*>& unusedStorages();
};
}  // namespace Internals
}  // namespace version2018
namespace version2011 {
namespace classes::Index {
enum Enum : unsigned {};
}
namespace UnusedStorages {
enum Enum : int {};
}
namespace Internals {
struct VX_EXPORT HostAppServices {
  static VxSmartPtr<ClassesContainer> container();
  static const std::map<UnusedStorages::Enum, VxTfClass*>& unusedStorages();
};
}  // namespace Internals
}  // namespace version2011
namespace versionCommon {
namespace classes::Index {
enum Enum : unsigned {};
}
namespace Readers::Internals {
struct VX_EXPORT HostAppServices {
  static void initContainer(VxSmartPtr<ClassesContainer>& classes);
};
}  // namespace Readers::Internals
}  // namespace versionCommon
}  // namespace VxBm::Format
