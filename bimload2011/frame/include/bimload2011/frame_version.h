// What makes the shared module frame (modframe/) the format-2011 module.
#pragma once

#ifdef MODFRAME_VERSION_NAMESPACE
#error "one reader module's frame per translation unit"
#endif

#define MODFRAME_VERSION_NAMESPACE version2011
#define MODFRAME_FORMAT "2011"
#define MODFRAME_MODULE_CLASS VxBmFormat2011ReadersModule
#define MODFRAME_CLASSES_MODULE u"KX_Format2011Classes"
#define MODFRAME_HANDLE_INDEX 20
#define MODFRAME_COMPOSE_HEADER "vxloaderbase2011/compose2011.h"
// cleanup unlinks every record before it releases the first (true), or
// releases them one at a time, each as it leaves the list (false).
#define MODFRAME_CLEANUP_UNLINKS_FIRST true
