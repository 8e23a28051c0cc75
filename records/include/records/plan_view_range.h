// The view range of a format-2011 plan region: an object whose class the
// record names, which must be a plan view range; null stays null.
#pragma once

#include "vx/base.h"
#include "vx/value.h"
#include "cls/VxBmPlanViewRange2.h"

namespace rk {

struct to_plan_view_range2 {
  static VxSmartPtr<VxBmPlanViewRange2> apply(const VxSmartPtr<VxBmObject>& object) {
    if (!object) return VxSmartPtr<VxBmPlanViewRange2>();
    VxRxObject* range = object->queryX(VxBmPlanViewRange2::desc());
    if (!range) throw VxError_NotThatKindOfClass(object->isA(), VxBmPlanViewRange2::desc());
    return VxSmartPtr<VxBmPlanViewRange2>(static_cast<VxBmPlanViewRange2*>(range));
  }
  // The setter receives the object read, unchanged.
  static vx::Value expect(const vx::Value& sample) { return sample; }
};

}  // namespace rk
