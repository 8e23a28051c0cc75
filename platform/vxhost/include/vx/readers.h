// The reader base classes and the primitive readers (no context).
#pragma once

#include <cstdint>

#include "vx/stream.h"
#include "vx/string.h"
#include "vx/values.h"

template <class T>
class VxBmReader {
 public:
  using value_type = T;
  virtual ~VxBmReader() = default;
  virtual T read(VxStreamBuf* buffer) const = 0;
};

// A reader that holds its own copy of a context.
template <class T, class Ctx>
class VxBmContextualReader : public VxBmReader<T> {
 public:
  explicit VxBmContextualReader(const Ctx& context) : m_context(context) {}
  const Ctx& context() const noexcept { return m_context; }

 protected:
  Ctx m_context;
};

#define VX_PRIMITIVE_READER(Name, T)                 \
  class VX_EXPORT Name : public VxBmReader<T> {      \
   public:                                            \
    T read(VxStreamBuf* buffer) const override;       \
    static void write(vx::StreamWriter& w, const T& v); \
  };

VX_PRIMITIVE_READER(boolReader, bool)
VX_PRIMITIVE_READER(VxInt32Reader, int)
VX_PRIMITIVE_READER(VxUInt32Reader, unsigned int)
VX_PRIMITIVE_READER(VxInt16Reader, short)
VX_PRIMITIVE_READER(VxUInt16Reader, unsigned short)
VX_PRIMITIVE_READER(VxUInt8Reader, unsigned char)
VX_PRIMITIVE_READER(doubleReader, double)
VX_PRIMITIVE_READER(floatReader, float)
VX_PRIMITIVE_READER(VxStringReader, VxString)

template <class T> class VxGePoint2dReader;
template <class T> class VxGePoint3dReader;
template <class T> class VxGeVector2dReader;
template <class T> class VxGeVector3dReader;
template <class T> class VxGeExtents2dReader;
template <class T> class VxGeExtents3dReader;
template <class T> class VxGeMatrix3dReader;

#define VX_PRIMITIVE_READER_D(Name, T)                     \
  template <>                                              \
  class VX_EXPORT Name<double> : public VxBmReader<T> {    \
   public:                                                 \
    T read(VxStreamBuf* buffer) const override;            \
    static void write(vx::StreamWriter& w, const T& v);    \
  };

VX_PRIMITIVE_READER_D(VxGePoint2dReader, VxGePoint2d)
VX_PRIMITIVE_READER_D(VxGePoint3dReader, VxGePoint3d)
VX_PRIMITIVE_READER_D(VxGeVector2dReader, VxGeVector2d)
VX_PRIMITIVE_READER_D(VxGeVector3dReader, VxGeVector3d)
VX_PRIMITIVE_READER_D(VxGeExtents2dReader, VxGeExtents2d)
VX_PRIMITIVE_READER_D(VxGeExtents3dReader, VxGeExtents3d)
VX_PRIMITIVE_READER_D(VxGeMatrix3dReader, VxGeMatrix3d)

#undef VX_PRIMITIVE_READER
#undef VX_PRIMITIVE_READER_D
