// What cairo makes in this test program, at the program's own cairo_create
// and cairo_image_surface_create, which stand in front of cairo's
// (tests/support/cairo_seam.cpp, the library cairo_seam linked into the
// program): one context or image surface made in error, as cairo makes
// one it has no memory for (CAIRO_STATUS_NO_MEMORY), at an exact making
// of the thread that asks it, whatever memory the process has.
#pragma once

class FailedMaking {
 public:
  enum What { kContext, kSurface };
  // The next context (`kContext`) or image surface (`kSurface`) this
  // thread makes once `skip` of them were made is made in error, for as
  // long as this object lives, on the thread that made it (one at a time).
  explicit FailedMaking(What what, int skip = 0);
  ~FailedMaking();
  FailedMaking(const FailedMaking&) = delete;
  FailedMaking& operator=(const FailedMaking&) = delete;

  // Whether it has made that one in error.
  bool Failed() const;
};
