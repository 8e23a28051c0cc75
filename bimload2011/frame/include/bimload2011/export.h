// What the module exports: the module is built with hidden visibility and
// marks only its entry points, its module class and HostAppServices.
#pragma once

#define BIMLOAD2011_EXPORT __attribute__((visibility("default")))
