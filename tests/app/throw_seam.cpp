// Preloaded beside the call seam (tests/app/call_seam.c), which calls this
// where it is to throw into the run at a call (VORNEX_TEST_SEAM_THROW):
// the exception an allocation the system refused throws. Built without
// the sanitizers, as the other seams are.
#include <new>

extern "C" [[noreturn]] __attribute__((visibility("default"))) void vornex_seam_throw() { throw std::bad_alloc(); }
