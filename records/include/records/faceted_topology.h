// `via faceted_topology`: the old faceted topology a polygon-mesh record
// holds, as the faceted topology the model takes. An old topology with edge
// visibility flags becomes a topology of kind 9 (the flags, and facets of
// 32-bit point indices); one without becomes a topology of kind 0 (facets of
// the indices' low 16 bits, unchecked). Both get the common normal, the
// normals flag, the points and the normal vectors as they are. The new object
// is announced to no hook; the old one is left as it was.
#pragma once

#include <array>
#include <type_traits>

#include "impl/VxBmFacet.h"
#include "impl/VxBmFacetedTopol.h"
#include "impl/VxBmFacetedTopology0.h"
#include "impl/VxBmFacetedTopology9.h"
#include "readerkit/sample.h"

namespace rk {

struct faceted_topology {
  static VxSmartPtr<VxBmFacetedTopology> apply(const VxSmartPtr<VxBmFacetedTopol>& old) {
    VxBmFacetedTopolInternalImpl* from = VxBmFacetedTopolInternalImpl::getInternalImpl(old);
    const auto flags = from->getEdgeVisFlags();
    VxSmartPtr<VxBmFacetedTopology> result;
    if (flags.length() > 0) {
      auto made = VxSmartPtr<VxBmFacetedTopology9>::attach(
          static_cast<VxBmFacetedTopology9*>(VxBmFacetedTopology9::desc()->create()));
      VxBmFacetedTopology9InternalImpl* to = VxBmFacetedTopology9InternalImpl::getInternalImpl(made);
      common(old, from, to);
      to->setEdgeVisFlags(flags);
      to->setFacets(facets<int>(from));
      result = viewed(made);
    } else {
      auto made = VxSmartPtr<VxBmFacetedTopology0>::attach(
          static_cast<VxBmFacetedTopology0*>(VxBmFacetedTopology0::desc()->create()));
      VxBmFacetedTopology0InternalImpl* to = VxBmFacetedTopology0InternalImpl::getInternalImpl(made);
      common(old, from, to);
      to->setFacets(facets<unsigned short>(from));
      result = viewed(made);
    }
    return result;
  }

  // What the setter receives for a sample: the stand-in's shared reader of
  // the old topology gives an object that holds nothing, which becomes a
  // kind-0 topology of empty arrays and the null normal.
  static vx::Value expect(const vx::Value&) {
    ObjectExpect o;
    o.name = "VxBmFacetedTopology0";
    o.call("setCommonNormal", vx::toValue(VxGeVector3d{0, 0, 0}));
    o.call("setNormalsFlag", vx::Value::integer(0));
    o.call("setPoints", vx::Value::array({}));
    o.call("setNormalsArr", vx::Value::array({}));
    o.call("setFacets", vx::Value::array({}));
    return o.shape();
  }

 private:
  // The setters both kinds take, in the order they are called.
  template <class Impl>
  static void common(const VxSmartPtr<VxBmFacetedTopol>& old, VxBmFacetedTopolInternalImpl* from, Impl* to) {
    const VxGePoint3d n = old->getTheNewCommonNormal();
    to->setCommonNormal(VxGeVector3d{n.x, n.y, n.z});
    to->setNormalsFlag(old->getNormalsFlag());
    to->setPoints(from->getPointsArr());
    to->setNormalsArr(from->getNormVecsArr());
  }

  // One index array of exactly three elements per old facet, in order.
  template <class Index>
  static ArrayOf<ArrayOf<Index>> facets(VxBmFacetedTopolInternalImpl* from) {
    const auto old = from->getFacets();
    ArrayOf<ArrayOf<Index>> list;
    if (old.length() > 0) list.setPhysicalLength(old.length());
    for (const VxSmartPtr<VxBmFacet>& facet : old) {
      const std::array<int, 3> v = VxBmFacetInternalImpl::getInternalImpl(facet)->getVertices();
      ArrayOf<Index> indices;
      indices.setPhysicalLength(3);
      for (int i : v) indices.append(static_cast<Index>(i));
      list.append(indices);
    }
    return list;
  }

  template <class C>
  static VxSmartPtr<VxBmFacetedTopology> viewed(const VxSmartPtr<C>& made) {
    VxRxObject* cast = made->queryX(VxBmFacetedTopology::desc());
    if (!cast) throw VxError_NotThatKindOfClass(made->isA(), VxBmFacetedTopology::desc());
    return VxSmartPtr<VxBmFacetedTopology>(static_cast<VxBmFacetedTopology*>(cast));
  }
};

}  // namespace rk
