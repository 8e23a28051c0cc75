// The program's own cairo_create and cairo_image_surface_create of
// tests/support/cairo_seam.h.
#include "support/cairo_seam.h"

#include <cairo.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

struct Seam {
  bool armed = false;
  FailedMaking::What what = FailedMaking::kContext;
  int skip = 0;  // makings of that kind still to pass
  bool failed = false;
};
thread_local Seam t_seam;

// Whether this making of `what` is the one to make in error.
bool FailsNow(FailedMaking::What what) {
  Seam& s = t_seam;
  if (!s.armed || s.failed || s.what != what) return false;
  if (s.skip > 0) {
    --s.skip;
    return false;
  }
  s.failed = true;
  return true;
}

cairo_status_t NoMemoryForIt(void*, unsigned char*, unsigned int) { return CAIRO_STATUS_NO_MEMORY; }

// The surface cairo gives where it has no memory for one (its own, which
// needs no destroying): a picture whose reading fails so is made so.
cairo_surface_t* SurfaceInError() { return cairo_image_surface_create_from_png_stream(&NoMemoryForIt, nullptr); }

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

FailedMaking::FailedMaking(What what, int skip) {
  EXPECT_FALSE(t_seam.armed) << "one making at a time is made in error on a thread";
  t_seam = Seam{true, what, skip, false};
}

FailedMaking::~FailedMaking() { t_seam = Seam{}; }

bool FailedMaking::Failed() const { return t_seam.failed; }

extern "C" cairo_t* cairo_create(cairo_surface_t* target) {
  static const auto real = Real<cairo_t* (*)(cairo_surface_t*)>("cairo_create");
  // A context of a surface in error is one in error of that status.
  return real(FailsNow(FailedMaking::kContext) ? SurfaceInError() : target);
}

extern "C" cairo_surface_t* cairo_image_surface_create(cairo_format_t format, int width, int height) {
  static const auto real = Real<cairo_surface_t* (*)(cairo_format_t, int, int)>("cairo_image_surface_create");
  return FailsNow(FailedMaking::kSurface) ? SurfaceInError() : real(format, width, height);
}
