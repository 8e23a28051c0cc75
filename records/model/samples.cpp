#include <algorithm>

#include "vxmodel/ranged_objects.h"
#include "recbase.h"
#include "vx/host_classes.h"
#include "vx/loader.h"
#include "vx/report.h"
#include "vxmodel/samples.h"

namespace vx::samples {

const Entry* find(int version, unsigned index) {
  for (const Entry& e : entries())
    if (e.version == version && e.index == index) return &e;
  return nullptr;
}

namespace {
// The class indices whose record the host reads itself, each with its
// reader: their record is that reader's value.
struct HostRow {
  int version;
  unsigned index;
  vx::Value (*write)(rk::SampleGen&, StreamWriter&);
};

template <class R>
vx::Value hostRecord(rk::SampleGen& g, StreamWriter& w) {
  return rk::Ranged<R>::sample(w, g);
}

constexpr HostRow kHostRows[] = {
    {2018, 20, &hostRecord<ElementId201120240Reader>},
    {2018, 21, &hostRecord<Identifier201120230Reader>},
    {2018, 77, &hostRecord<ElementIdIndexPairSet201120240Reader>},
    {2018, 78, &hostRecord<ElementIdPlusIndex201120240Reader>},
    {2018, 164, &hostRecord<ElementIdSetWrapperClass201120240Reader>},
    {2018, 373, &hostRecord<ArrOfTVPVolatileElementIds201620240Reader>},
    {2018, 430, &hostRecord<ParamVector201120240Reader>},
    {2018, 431, &hostRecord<ParamVectorIdMap201120240Reader>},
    {2018, 434, &hostRecord<ParamVectorValues201120240Reader>},
    {2018, 506, &hostRecord<OriginalElementId201120240Reader>},
    {2018, 518, &hostRecord<ParamStorage201120240Reader>},
    {2018, 614, &hostRecord<CentralElementId201120240Reader>},
    {2018, 640, &hostRecord<ColorId201120240Reader>},
    {2018, 646, &hostRecord<ParamStorageSetWrapper201120240Reader>},
    {2018, 670, &hostRecord<NamedParam201120240Reader>},
    {2018, 816, &hostRecord<ElementIdIntPair201120230Reader>},
    {2018, 818, &hostRecord<ElementIdArrWrapper201120240Reader>},
    {2018, 1162, &hostRecord<ESField201220240Reader>},
    {2018, 1163, &hostRecord<ESSchema201220200Reader>},
    {2018, 1223, &hostRecord<ElemIdParamValueMapHolder201120240Reader>},
    {2018, 1225, &hostRecord<ParameterIdValueMapWrapper201120240Reader>},
    {2018, 1232, &hostRecord<ElemTable201120230Reader>},
    {2018, 1256, &hostRecord<LocalToExtOriginalIdMap201120240Reader>},
    {2018, 1263, &hostRecord<ElementIdArrWrap201120240Reader>},
    {2018, 1264, &hostRecord<ElementIdParameterValue201120240Reader>},
    {2018, 1265, &hostRecord<ElementIdSetWrapper201120240Reader>},
    {2018, 1266, &hostRecord<ElementIdSetWrapperObject201620240Reader>},
    {2018, 1277, &hostRecord<ElementTrackingDataItem201120240Reader>},
    {2018, 1284, &hostRecord<TrackingIdSet201120240Reader>},
    {2018, 1607, &hostRecord<Int2ElementIdMapWrap201320240Reader>},
    {2018, 1655, &hostRecord<LoadedFamilyInfo201320240Reader>},
    {2018, 1775, &hostRecord<FontId201120240Reader>},
    {2018, 1925, &hostRecord<GeomRefMap201120240Reader>},
    {2018, 1930, &hostRecord<GeomToElemMapWrapper201120240Reader>},
    {2018, 1992, &hostRecord<HeldRebarInstanceMap201320240Reader>},
    {2018, 2029, &hostRecord<IdentifierSource201120240Reader>},
    {2018, 2161, &hostRecord<LineStyleId201120240Reader>},
    {2018, 2269, &hostRecord<PickToAdjacentPickMap201120240Reader>},
    {2018, 2270, &hostRecord<PickToPickMap201120240Reader>},
    {2018, 2272, &hostRecord<PickToAdjacentPicksMap201120240Reader>},
    {2018, 2273, &hostRecord<PickToPickSetMap201120240Reader>},
    {2018, 2302, &hostRecord<MaterialId201120240Reader>},
    {2018, 2404, &hostRecord<ObjectStyleId201120240Reader>},
    {2018, 2433, &hostRecord<TableData201220240Reader>},
    {2018, 2669, &hostRecord<ParamSet201120240Reader>},
    {2018, 2671, &hostRecord<ParamValueAString201120240Reader>},
    {2018, 2672, &hostRecord<ParamValueDouble201120240Reader>},
    {2018, 2673, &hostRecord<ParamValueElementId201120240Reader>},
    {2018, 2674, &hostRecord<ParamValueInt201120240Reader>},
    {2018, 2675, &hostRecord<ParamValueSetAString201120240Reader>},
    {2018, 2676, &hostRecord<ParamValueSetDouble201120240Reader>},
    {2018, 2677, &hostRecord<ParamValueSetElementId201120240Reader>},
    {2018, 2678, &hostRecord<ParamValueSetInt201120240Reader>},
    {2018, 3615, &hostRecord<SubstitutionMap201120240Reader>},
    {2018, 3724, &hostRecord<TriangulationFixedVert201120240Reader>},
    {2011, 19, &hostRecord<ElementId201120240Reader>},
    {2011, 20, &hostRecord<Identifier201120230Reader>},
    {2011, 88, &hostRecord<ElementIdIndexPairSet201120240Reader>},
    {2011, 89, &hostRecord<ElementIdPlusIndex201120240Reader>},
    {2011, 153, &hostRecord<ElementIdSetWrapperClass201120240Reader>},
    {2011, 365, &hostRecord<OriginalElementId201120240Reader>},
    {2011, 377, &hostRecord<ParamStorage201120240Reader>},
    {2011, 470, &hostRecord<CentralElementId201120240Reader>},
    {2011, 486, &hostRecord<ColorId201120240Reader>},
    {2011, 492, &hostRecord<ParamStorageSetWrapper201120240Reader>},
    {2011, 602, &hostRecord<ElementIdIntPair201120230Reader>},
    {2011, 604, &hostRecord<ElementIdArrWrapper201120240Reader>},
    {2011, 622, &hostRecord<CoverFaceStableRef201120170Reader>},
    {2011, 910, &hostRecord<ElemIdParamValueMapHolder201120240Reader>},
    {2011, 912, &hostRecord<ParameterIdValueMapWrapper201120240Reader>},
    {2011, 920, &hostRecord<ElemTable201120230Reader>},
    {2011, 944, &hostRecord<LocalToExtOriginalIdMap201120240Reader>},
    {2011, 951, &hostRecord<ElementIdArrWrap201120240Reader>},
    {2011, 952, &hostRecord<ElementIdParameterValue201120240Reader>},
    {2011, 953, &hostRecord<ElementIdSetWrapper201120240Reader>},
    {2011, 962, &hostRecord<ElementTrackingDataItem201120240Reader>},
    {2011, 966, &hostRecord<TrackingIdSet201120240Reader>},
    {2011, 1093, &hostRecord<NamedParam201120240Reader>},
    {2011, 1234, &hostRecord<FontId201120240Reader>},
    {2011, 1364, &hostRecord<GeomRefMap201120240Reader>},
    {2011, 1369, &hostRecord<GeomToElemMapWrapper201120240Reader>},
    {2011, 1441, &hostRecord<IdentifierSource201120240Reader>},
    {2011, 1501, &hostRecord<KeynoteTable201120110Reader>},
    {2011, 1549, &hostRecord<LineStyleId201120240Reader>},
    {2011, 1619, &hostRecord<PickToAdjacentPickMap201120240Reader>},
    {2011, 1620, &hostRecord<PickToPickMap201120240Reader>},
    {2011, 1622, &hostRecord<PickToAdjacentPicksMap201120240Reader>},
    {2011, 1623, &hostRecord<PickToPickSetMap201120240Reader>},
    {2011, 1643, &hostRecord<MaterialId201120240Reader>},
    {2011, 1701, &hostRecord<ObjectStyleId201120240Reader>},
    {2011, 1721, &hostRecord<TableData201120110Reader>},
    {2011, 1905, &hostRecord<ParamSet201120240Reader>},
    {2011, 1907, &hostRecord<ParamValueAString201120240Reader>},
    {2011, 1908, &hostRecord<ParamValueDouble201120240Reader>},
    {2011, 1909, &hostRecord<ParamValueElementId201120240Reader>},
    {2011, 1910, &hostRecord<ParamValueInt201120240Reader>},
    {2011, 1911, &hostRecord<ParamValueSetAString201120240Reader>},
    {2011, 1912, &hostRecord<ParamValueSetDouble201120240Reader>},
    {2011, 1913, &hostRecord<ParamValueSetElementId201120240Reader>},
    {2011, 1914, &hostRecord<ParamValueSetInt201120240Reader>},
    {2011, 1915, &hostRecord<ParamVector201120240Reader>},
    {2011, 1916, &hostRecord<ParamVectorIdMap201120240Reader>},
    {2011, 1919, &hostRecord<ParamVectorValues201120240Reader>},
    {2011, 1971, &hostRecord<PlanViewRange2201120110Reader>},
    {2011, 1983, &hostRecord<PlanViewRange201120110Reader>},
    {2011, 2355, &hostRecord<RoofSoffitType201120110Reader>},
    {2011, 2547, &hostRecord<SubstitutionMap201120240Reader>},
    {2011, 2644, &hostRecord<TriangulationFixedVert201120240Reader>},
    {2011, 2792, &hostRecord<WallTypeWidthMgr201120160Reader>},
};

const HostRow* findHostRow(int version, unsigned index) {
  for (const HostRow& r : kHostRows)
    if (r.version == version && r.index == index) return &r;
  return nullptr;
}

// The format of the record being written: a polymorphic member names its
// base class by an index of that format.
thread_local int g_version = 0;

class WritingVersion {
 public:
  explicit WritingVersion(int version) : m_saved(g_version) { g_version = version; }
  ~WritingVersion() { g_version = m_saved; }
  WritingVersion(const WritingVersion&) = delete;
  WritingVersion& operator=(const WritingVersion&) = delete;

 private:
  int m_saved;
};

vx::Value record(rk::SampleGen& g, int version, unsigned index, StreamWriter& w) {
  WritingVersion writing(version);
  const Entry* e = find(version, index);
  if (!e) {
    if (const HostRow* r = findHostRow(version, index)) return r->write(g, w);
    if (g.missing.empty()) g.missing = "class " + std::to_string(index);
    return {};
  }
  if (e->kind != Entry::Model) return e->value(g, w);
  rk::ObjectExpect o;
  o.name = e->name;
  ++g.created;
  e->model(g, w, o);
  if (e->notify) ++g.elementRead;
  return o.shape();
}

void base(rk::SampleGen& g, int version, unsigned index, StreamWriter& w, rk::ObjectExpect& o) {
  WritingVersion writing(version);
  const Entry* e = find(version, index);
  if (!e || e->kind != Entry::Model) {
    if (g.missing.empty()) g.missing = "class " + std::to_string(index);
    return;
  }
  e->model(g, w, o);
}

// An object whose class the record names: the object header naming the base
// class itself, then that class's record, a host class's or a model class's.
vx::Value poly(rk::SampleGen& g, unsigned baseIndex, StreamWriter& w) {
  if (const HostClass* host = hostClass(g_version, baseIndex)) {
    ObjectPtrInitReader::writeHeader(w, baseIndex);
    writeHostRecord(w);
    ++g.created;
    rk::ObjectExpect o;
    o.name = host->name;
    return o.shape();
  }
  if (find(g_version, baseIndex) || findHostRow(g_version, baseIndex)) {
    ObjectPtrInitReader::writeHeader(w, baseIndex);
    return record(g, g_version, baseIndex, w);
  }
  if (g.missing.empty()) g.missing = "polymorphic object of class " + std::to_string(baseIndex);
  return {};
}
}  // namespace

rk::SampleGen generator() {
  defineModelClasses();
  rk::SampleGen g;
  g.record = &record;
  g.base = &base;
  g.poly = &poly;
  return g;
}

vx::Value write(rk::SampleGen& g, int version, unsigned index, StreamWriter& w) {
  return record(g, version, index, w);
}

}  // namespace vx::samples

namespace vx::samples {
bool writeRecord(int version, unsigned index, StreamWriter& w) {
  if (!samples::find(version, index) && !findHostRow(version, index)) return false;
  rk::SampleGen g = samples::generator();
  StreamWriter local;
  samples::write(g, version, index, local);
  if (!g.missing.empty()) return false;
  w.raw(local.bytes().data(), local.size());
  return true;
}

namespace {
const bool g_registered = (registerSampleWriter(&writeRecord), true);
}  // namespace
}  // namespace vx::samples
