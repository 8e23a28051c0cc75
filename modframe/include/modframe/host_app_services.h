// The module's service class: it registers the module's callbacks into its
// format's ClassesContainer and removes them again, and is known to the
// host's run-time class system as "HostAppServices".
#pragma once

#include <list>

#include "modframe/version.h"
#include "vx/container.h"
#include "vx/rx.h"

namespace MODFRAME_NS {

class MODFRAME_EXPORT HostAppServices : public VxRxObject {
 public:
  // The module never makes one; the host may. Copies and assignments copy
  // nothing: the class has no data of its own.
  HostAppServices();
  HostAppServices(const HostAppServices&);
  HostAppServices(HostAppServices&&);
  HostAppServices& operator=(const HostAppServices&);
  HostAppServices& operator=(HostAppServices&&);
  ~HostAppServices() override;

  static VxRxClass* gpDesc;

  static VxRxClass* desc();
  VxRxClass* isA() const override;
  static void rxInit();
  static HostAppServices* cast(const VxRxObject* object);
  static const wchar_t* className();

  // The version's container with this module's and the shared readers'
  // callbacks registered; the caller gets the class module's reference.
  static VxSmartPtr<ClassesContainer> container();
  // Records the container, then registers the fast reader, the
  // compose-for-load hooks and the readers factories, in that order.
  static void initContainer(VxSmartPtr<ClassesContainer>& classes);
  // Removes the fast reader, the hooks (once per class index) and the
  // readers factories from one container.
  static void uninitContainer(VxSmartPtr<ClassesContainer>& classes);
  // Unregisters every recorded container, first recorded first, and forgets
  // them. A removal that throws leaves every record in place.
  static void cleanup();
};

// Registers this module's and the shared readers' callbacks into the
// version's container `result` and hands it back: the steps after the fetch
// of both container() operations.
VxSmartPtr<ClassesContainer> fillContainer(VxSmartPtr<ClassesContainer> result);

// Every container initContainer has registered into, in the order recorded.
std::list<VxSmartPtr<ClassesContainer>>& registeredContainers();

}  // namespace MODFRAME_NS
