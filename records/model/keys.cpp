// The value order of the model's map keys.
#include <algorithm>
#include <string_view>

#include "cls/VxBmExportLayerKey.h"
#include "cls/VxBmExportLinetypeKey.h"
#include "cls/VxBmExportPatternKey.h"

namespace {
bool lessByCalls(const VxBmObject& a, const VxBmObject& b) {
  return std::lexicographical_compare(a.calls().begin(), a.calls().end(), b.calls().begin(), b.calls().end(),
                                      [](const VxBmObject::Call& x, const VxBmObject::Call& y) {
                                        int byName = std::string_view(x.setter).compare(y.setter);
                                        return byName != 0 ? byName < 0 : rk::lessValue(x.value, y.value);
                                      });
}
}  // namespace

bool vx_less(const VxBmExportLayerKey& a, const VxBmExportLayerKey& b) { return lessByCalls(a, b); }
bool vx_less(const VxBmExportLinetypeKey& a, const VxBmExportLinetypeKey& b) { return lessByCalls(a, b); }
bool vx_less(const VxBmExportPatternKey& a, const VxBmExportPatternKey& b) { return lessByCalls(a, b); }
