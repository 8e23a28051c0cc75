// The reader module the shared frame is compiled into. Each module has one
// header of its values (bimloadNNNN/frame_version.h), named to the frame's
// sources by its build in MODFRAME_VERSION_HEADER; it defines
//   MODFRAME_VERSION_NAMESPACE  the format's namespace under VxBm::Format
//   MODFRAME_FORMAT             the format's year, a string ("2018")
//   MODFRAME_MODULE_CLASS       the module class the module exports
//   MODFRAME_CLASSES_MODULE     the host's class module of the format (UTF-16)
//   MODFRAME_HANDLE_INDEX       the class index of an object handle, the
//                               record the fast reader reads
//   MODFRAME_COMPOSE_HEADER     the host header of the format's
//                               compose-for-load functions
//   MODFRAME_CLEANUP_UNLINKS_FIRST  whether cleanup empties the list of
//                               records before it releases them
#pragma once

#ifndef MODFRAME_VERSION_NAMESPACE
#ifndef MODFRAME_VERSION_HEADER
#error "the reader module's build names its frame_version.h in MODFRAME_VERSION_HEADER"
#endif
#include MODFRAME_VERSION_HEADER
#endif

// The namespace of the module's own parts.
#define MODFRAME_NS VxBm::Format::MODFRAME_VERSION_NAMESPACE::Readers::Internals

// The module is built with hidden visibility and marks only its entry
// points, its module class and HostAppServices.
#define MODFRAME_EXPORT __attribute__((visibility("default")))
