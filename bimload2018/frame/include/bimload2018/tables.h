// The registration tables of bimload2018, generated from the text tables in
// bimload2018/frame.
#pragma once

#include "bimload2018/frame_version.h"
#include "modframe/tables.h"
