// Preloaded beside the call seam (tests/app/call_seam.c), which calls this
// where it is to throw into the run at a call (VORNEX_TEST_SEAM_THROW): of
// the kind `kind` names, "int" an int, as a throw of no std::exception
// does, and any other the exception an allocation the system refused
// throws. Built without the sanitizers, as the other seams are.
#include <cstring>
#include <new>

extern "C" [[noreturn]] __attribute__((visibility("default"))) void vornex_seam_throw(const char* kind) {
  if (std::strcmp(kind, "int") == 0) throw 42;
  throw std::bad_alloc();
}
