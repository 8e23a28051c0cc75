#include "vx/array.h"

VxArrayBuffer VxArrayBuffer::g_empty_array_buffer{1, VxArrayBuffer::kEmptyGrowBy, 0, 0};
