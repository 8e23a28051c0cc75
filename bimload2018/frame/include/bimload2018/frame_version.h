// What makes the shared module frame (modframe/) the format-2018 module.
#pragma once

#ifdef MODFRAME_VERSION_NAMESPACE
#error "one reader module's frame per translation unit"
#endif

#define MODFRAME_VERSION_NAMESPACE version2018
#define MODFRAME_FORMAT "2018"
#define MODFRAME_MODULE_CLASS VxBmFormat2018ReadersModule
#define MODFRAME_CLASSES_MODULE u"KX_Format2018Classes"
#define MODFRAME_HANDLE_INDEX 21
#define MODFRAME_COMPOSE_HEADER "vxloaderbase/compose.h"
// cleanup unlinks every record before it releases the first (true), or
// releases them one at a time, each as it leaves the list (false).
#define MODFRAME_CLEANUP_UNLINKS_FIRST false
