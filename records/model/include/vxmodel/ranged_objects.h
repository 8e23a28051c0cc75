// The model classes and structs that the object-valued version-ranged
// readers (model_ranged.h) hold, whole: what their users need to build and
// release those values.
#pragma once

#include "cls/VxBmCoverFaceStableRef.h"
#include "cls/VxBmElemTable.h"
#include "cls/VxBmGeomRef.h"
#include "cls/VxBmHeldRebarInstance.h"
#include "cls/VxBmKeynoteTable.h"
#include "cls/VxBmNamedParam.h"
#include "cls/VxBmPick.h"
#include "cls/VxBmPlanViewRange.h"
#include "cls/VxBmPlanViewRange2.h"
#include "cls/VxBmRoofSoffitType.h"
#include "cls/VxBmSerializedPickSet.h"
#include "cls/VxBmSubstitutionNodeSet.h"
#include "cls/VxBmTVPVolatileElementIds.h"
#include "cls/VxBmTableData.h"
#include "val/VxBmHeldRebarInstanceKey.h"
#include "val/VxBmTagPair.h"
