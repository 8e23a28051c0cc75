// The module class of bimload2018 and its entry points.
#pragma once

#include "bimload2018/frame_version.h"
#include "modframe/module.h"
