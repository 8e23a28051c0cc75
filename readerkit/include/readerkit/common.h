// The readers of the classes all versions share, as the host provides them:
// a tag, the common class index, and nothing more. With a target the object
// is filled (cast first); without one a model object is created and
// announced to the hooks, and any other value is default-constructed.
#pragma once

#include <string>
#include <type_traits>

#include "readerkit/frame.h"
#include "readerkit/items.h"

namespace rk {
using CommonIndex = VxBm::Format::versionCommon::classes::Index::Enum;

template <class T>
struct IsModelPtr : std::false_type {};
template <class C>
struct IsModelPtr<VxSmartPtr<C>> : std::true_type {
  using type = C;
};

inline void readCommonHeader(VxStreamBuf* b, unsigned index) {
  b->expectTag(vx::Tag::Common);
  std::size_t at = b->offset();
  unsigned got = b->get<std::uint32_t>();
  if (got != index)
    throw VxStreamError(at, "common class " + std::to_string(got) + " where " + std::to_string(index) + " was expected");
}

inline void writeCommonHeader(vx::StreamWriter& w, unsigned index) {
  w.tag(vx::Tag::Common);
  w.put<std::uint32_t>(index);
}

template <class T>
T readCommon(unsigned index, const Ctx& ctx, VxStreamBuf* b) {
  if constexpr (IsModelPtr<T>::value) {
    using C = typename IsModelPtr<T>::type;
    VxSmartPtr<C> result;
    if (ctx.target()) {
      VxRxObject* cast = ctx.target()->queryX(C::desc());
      if (!cast) throw VxError_NotThatKindOfClass(ctx.target()->isA(), C::desc());
      result = VxSmartPtr<C>(static_cast<C*>(cast));
      readCommonHeader(b, index);
      return result;
    }
    readCommonHeader(b, index);
    result = VxSmartPtr<C>::attach(static_cast<C*>(C::desc()->create()));
    notifyHooks(ctx, result.get(), HookCall::Created);
    return result;
  } else {
    readCommonHeader(b, index);
    return T{};
  }
}

// Sample of a common record; a model object counts as created.
template <class T>
vx::Value sampleCommon(unsigned index, vx::StreamWriter& w, SampleGen& g) {
  writeCommonHeader(w, index);
  if constexpr (IsModelPtr<T>::value) {
    ++g.created;
    ObjectExpect o;
    o.name = IsModelPtr<T>::type::desc()->name().toUtf8();
    return o.shape();
  } else {
    return valueOf(T{});
  }
}

template <unsigned N, class T>
struct Common {
  using type = T;
  static constexpr std::size_t kMinBytes = 5;
  static type read(const Ctx& c, VxStreamBuf* b) {
    Ctx noTarget(c, VxSmartPtr<VxBmObject>());
    CustomDirectReader<VxBmSourceClassIdentifier<CommonIndex, static_cast<CommonIndex>(N)>, T> reader(noTarget);
    return reader.read(b);
  }
  static vx::Value sample(vx::StreamWriter& w, SampleGen& g) { return sampleCommon<T>(N, w, g); }
};

}  // namespace rk

template <rk::CommonIndex N, class T>
class CustomDirectReader<VxBmSourceClassIdentifier<rk::CommonIndex, N>, T>
    : public VxBmContextualReader<T, VxBmExDynamicTypeReadingContext> {
 public:
  explicit CustomDirectReader(const VxBmExDynamicTypeReadingContext& c)
      : VxBmContextualReader<T, VxBmExDynamicTypeReadingContext>(c) {}
  T read(VxStreamBuf* b) const override { return rk::readCommon<T>(static_cast<unsigned>(N), this->m_context, b); }
};
