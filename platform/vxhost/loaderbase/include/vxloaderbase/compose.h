// The loader's compose-for-load functions: each finishes a freshly read
// object of its class for the versions in its name (first year, last year).
// The stand-in records every call, in order, so tests can see which
// functions a hook called with which object and context.
#pragma once

#include <string>
#include <vector>

#include "vx/base.h"
#include "vx/context.h"

#define VX_COMPOSE_FOR_LOAD_FUNCTIONS(X) \
  X(AUnits, 20112020)                    \
  X(Alignment, 20152019)                 \
  X(AllProjectPhases, 20112019)          \
  X(AllProjectRevisions, 20112021)       \
  X(AppInfoManager, 20182022)            \
  X(ArcWall, 20112019)                   \
  X(AreaPlanTopologiesInterface, 20112022) \
  X(BaseRailingAttr, 20112018)           \
  X(CategoryTracking, 20152023)          \
  X(ColorFillData, 20112021)             \
  X(DBView3d, 20112018)                  \
  X(DBView, 20112023)                    \
  X(DBViewSchedule, 20112021)            \
  X(DBViewSchedule, 20112022)            \
  X(Dimension, 20152019)                 \
  X(Element, 20152019)                   \
  X(FamilyBase, 20112022)                \
  X(FamilyInstance, 20182022)            \
  X(FamilySymbol, 20172019)              \
  X(GElement, 20112019)                  \
  X(ImageInfo, 20112019)                 \
  X(ImageSymbol, 20152019)               \
  X(IndependentTag, 20112021)            \
  X(LineLoad, 20112023)                  \
  X(MasterImportSymbol, 20182019)        \
  X(MaterialElem, 20112020)              \
  X(ParameterFilterElement, 20112018)    \
  X(ProjectRevision, 20152021)           \
  X(PropagationFilterData, 20162019)     \
  X(RailStructure, 20112018)             \
  X(RbsCurve, 20112022)                  \
  X(RbsElectricalSystem, 20122019)       \
  X(RebarBarType, 20112021)              \
  X(Rebar, 20132022)                     \
  X(RebarInstBase, 20182021)             \
  X(RebarSystemBase, 20132021)           \
  X(RoomElem, 20112020)                  \
  X(RoomTag, 20112021)                   \
  X(StairsRailingAttr, 20112018)

#define VX_X(Class, Years)  \
  class VxBm##Class;        \
  VX_EXPORT void Class##ComposeForLoad##Years(VxBm##Class* object, const VxBmExDynamicTypeReadingContext& context);
VX_COMPOSE_FOR_LOAD_FUNCTIONS(VX_X)
#undef VX_X

namespace vx {
struct ComposeCall {
  std::string function;
  const void* object;
  const VxBmExDynamicTypeReadingContext* context;
  bool operator==(const ComposeCall&) const = default;
};
// Every compose-for-load call since the last clear, in call order.
VX_EXPORT std::vector<ComposeCall> composeCalls();
VX_EXPORT void clearComposeCalls();
// Fault injection: the k-th compose-for-load call from now throws VxError
// (before it is recorded); 0 disables.
VX_EXPORT void failComposeAfter(long k);
}  // namespace vx
