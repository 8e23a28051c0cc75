/*
 * Moves single values between a tagged byte stream and C++ types. Each read steps over a one-byte
 * tag with expectTag and then takes the payload, so a value of another type throws before its
 * payload is touched. Each write passes the value to the StreamWriter method for the same type.
 * The position lives in the VxStreamBuf, not in the readers, so values must be read in the order
 * in which they were written.
 */
#include "vx/readers.h"

using vx::Tag;

bool boolReader::read(VxStreamBuf* b) const {
  b->expectTag(Tag::Bool);
  // Taken after the tag and before the byte is read, so that the error names the payload byte
  // itself: with the tag at offset 10, this is 11.
  std::size_t at = b->offset();
  auto v = b->get<std::uint8_t>();
  // A byte such as 2 is refused rather than read as true, because it suggests that the reader has
  // lost its place in the stream.
  if (v > 1) throw VxStreamError(at, "bool byte " + std::to_string(v) + " is neither 0 nor 1");
  return v == 1;
}
void boolReader::write(vx::StreamWriter& w, const bool& v) { w.writeBool(v); }

// The tag must match exactly: an int32 is not accepted where a uint32 is expected, nor the other
// way round, even for a value that both types can hold.
int VxInt32Reader::read(VxStreamBuf* b) const { b->expectTag(Tag::Int32); return b->get<std::int32_t>(); }
void VxInt32Reader::write(vx::StreamWriter& w, const int& v) { w.writeInt32(v); }

unsigned int VxUInt32Reader::read(VxStreamBuf* b) const { b->expectTag(Tag::UInt32); return b->get<std::uint32_t>(); }
void VxUInt32Reader::write(vx::StreamWriter& w, const unsigned int& v) { w.writeUInt32(v); }

short VxInt16Reader::read(VxStreamBuf* b) const { b->expectTag(Tag::Int16); return b->get<std::int16_t>(); }
void VxInt16Reader::write(vx::StreamWriter& w, const short& v) { w.writeInt16(v); }

unsigned short VxUInt16Reader::read(VxStreamBuf* b) const { b->expectTag(Tag::UInt16); return b->get<std::uint16_t>(); }
void VxUInt16Reader::write(vx::StreamWriter& w, const unsigned short& v) { w.writeUInt16(v); }

unsigned char VxUInt8Reader::read(VxStreamBuf* b) const { b->expectTag(Tag::UInt8); return b->get<std::uint8_t>(); }
void VxUInt8Reader::write(vx::StreamWriter& w, const unsigned char& v) { w.writeUInt8(v); }

double doubleReader::read(VxStreamBuf* b) const { b->expectTag(Tag::Double); return b->get<double>(); }
void doubleReader::write(vx::StreamWriter& w, const double& v) { w.writeDouble(v); }

float floatReader::read(VxStreamBuf* b) const { b->expectTag(Tag::Float); return b->get<float>(); }
void floatReader::write(vx::StreamWriter& w, const float& v) { w.writeFloat(v); }

// Only the tag is checked here; getString reads the length, checks it against the bytes left, and
// takes the UTF-16 units.
VxString VxStringReader::read(VxStreamBuf* b) const { b->expectTag(Tag::String); return vx::getString(*b); }
void VxStringReader::write(vx::StreamWriter& w, const VxString& v) { w.writeString(v); }

VxGePoint2d VxGePoint2dReader<double>::read(VxStreamBuf* b) const {
  b->expectTag(Tag::Point2d);
  VxGePoint2d p;
  // Two statements fix the order, x before y. As arguments of one function call the two reads
  // could run in either order.
  p.x = b->get<double>(); p.y = b->get<double>();
  return p;
}
void VxGePoint2dReader<double>::write(vx::StreamWriter& w, const VxGePoint2d& v) { w.writePoint2d(v); }

VxGePoint3d VxGePoint3dReader<double>::read(VxStreamBuf* b) const {
  b->expectTag(Tag::Point3d);
  VxGePoint3d p;
  p.x = b->get<double>(); p.y = b->get<double>(); p.z = b->get<double>();
  return p;
}
void VxGePoint3dReader<double>::write(vx::StreamWriter& w, const VxGePoint3d& v) { w.writePoint3d(v); }

VxGeVector2d VxGeVector2dReader<double>::read(VxStreamBuf* b) const {
  // The payload is laid out like a point's, but the tag differs, so a point in the stream is not
  // taken for a vector.
  b->expectTag(Tag::Vector2d);
  VxGeVector2d p;
  p.x = b->get<double>(); p.y = b->get<double>();
  return p;
}
void VxGeVector2dReader<double>::write(vx::StreamWriter& w, const VxGeVector2d& v) { w.writeVector2d(v); }

VxGeVector3d VxGeVector3dReader<double>::read(VxStreamBuf* b) const {
  b->expectTag(Tag::Vector3d);
  VxGeVector3d p;
  p.x = b->get<double>(); p.y = b->get<double>(); p.z = b->get<double>();
  return p;
}
void VxGeVector3dReader<double>::write(vx::StreamWriter& w, const VxGeVector3d& v) { w.writeVector3d(v); }

VxGeExtents2d VxGeExtents2dReader<double>::read(VxStreamBuf* b) const {
  b->expectTag(Tag::Extents2d);
  VxGeExtents2d e;
  // The whole min corner comes before the max corner, as writeExtents2d puts them.
  e.min.x = b->get<double>(); e.min.y = b->get<double>();
  e.max.x = b->get<double>(); e.max.y = b->get<double>();
  return e;
}
void VxGeExtents2dReader<double>::write(vx::StreamWriter& w, const VxGeExtents2d& v) { w.writeExtents2d(v); }

VxGeExtents3d VxGeExtents3dReader<double>::read(VxStreamBuf* b) const {
  b->expectTag(Tag::Extents3d);
  VxGeExtents3d e;
  e.min.x = b->get<double>(); e.min.y = b->get<double>(); e.min.z = b->get<double>();
  e.max.x = b->get<double>(); e.max.y = b->get<double>(); e.max.z = b->get<double>();
  return e;
}
void VxGeExtents3dReader<double>::write(vx::StreamWriter& w, const VxGeExtents3d& v) { w.writeExtents3d(v); }

VxGeMatrix3d VxGeMatrix3dReader<double>::read(VxStreamBuf* b) const {
  b->expectTag(Tag::Matrix3d);
  VxGeMatrix3d m;
  // Filled through references, one row after another, in the order writeMatrix3d walks the same
  // array. Swapping the loops on one side only would transpose the matrix.
  for (auto& row : m.m)
    for (double& d : row) d = b->get<double>();
  return m;
}
void VxGeMatrix3dReader<double>::write(vx::StreamWriter& w, const VxGeMatrix3d& v) { w.writeMatrix3d(v); }
