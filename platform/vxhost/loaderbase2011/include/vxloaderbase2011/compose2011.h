// The loader's compose-for-load functions that only format-2011 objects go
// through (the others are in vxloaderbase/compose.h). Like those, the stand-ins record
// every call; allComposeCalls() merges both records into one call order.
#pragma once

#include <vector>

#include "vxloaderbase/compose.h"

// Class, parameter class, years.
#define VX_COMPOSE_FOR_LOAD_FUNCTIONS_2011(X)                                   \
  X(AbsLayoutAppInfo, AbsLayoutAppInfo, 20112016)                               \
  X(ADocument, Database, 20112017)                                              \
  X(AppInfoManager, AppInfoManager, 20112016)                                   \
  X(ConnectorElemDomainCableTrayConduit, ConnectorElemDomainCableTrayConduit, 20112013) \
  X(ConnectorElemDomainHvac, ConnectorElemDomainHvac, 20112013)                 \
  X(ConnectorElemDomainPiping, ConnectorElemDomainPiping, 20112013)             \
  X(Element, Element, 20112013)                                                 \
  X(FamilyBase, FamilyBase, 20112013)                                           \
  X(FamilyInstance, FamilyInstance, 20112013)                                   \
  X(GeomStepList, GeomStepList, 20112014)                                       \
  X(GFilling, GFilling, 20112012)                                               \
  X(Material, Material, 20112011)                                               \
  X(PhysicalParamSet, PhysicalParamSet, 20112011)                               \
  X(RbsElectricalSystem, RbsElectricalSystem, 20112011)                         \
  X(RbsSwitchSystem, RbsSwitchSystem, 20112011)                                 \
  X(RebarShape, RebarShape, 20112011)                                           \
  X(RebarShapeVertex, RebarShapeVertex, 20112012)                               \
  X(StructSettingsElem, StructSettingsElem, 20112015)                           \
  X(SymbolIdMgr, SymbolIdMgr, 20112014)                                         \
  X(ViewDisplayMgr, ViewDisplayMgr, 20112013)

#define VX_X(Name, Class, Years) \
  class VxBm##Class;             \
  VX_EXPORT void Name##ComposeForLoad##Years(VxBm##Class* object, const VxBmExDynamicTypeReadingContext& context);
VX_COMPOSE_FOR_LOAD_FUNCTIONS_2011(VX_X)
#undef VX_X

namespace vx {
// The calls of these functions since the last clear, in call order.
VX_EXPORT std::vector<ComposeCall> composeCalls2011();
// The calls of every compose-for-load function (both records) in the order
// they were made.
VX_EXPORT std::vector<ComposeCall> allComposeCalls();
// Clears both records.
VX_EXPORT void clearAllComposeCalls();
// Fault injection: the k-th call of one of these functions from now throws
// VxError (before it is recorded); 0 disables.
VX_EXPORT void failCompose2011After(long k);
}  // namespace vx
