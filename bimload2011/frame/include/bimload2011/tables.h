// The registration tables of bimload2011, generated from the text tables in
// bimload2011/frame.
#pragma once

#include "bimload2011/frame_version.h"
#include "modframe/tables.h"
