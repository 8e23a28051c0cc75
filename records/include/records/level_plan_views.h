// `via level_plan_views`: the level items a plan-view tracking record stores,
// as the map from level id to the ids of that level's plan views that the
// model takes. Each item gives one entry: its level id and the set of its
// plan-view ids (ordered, each id once). A level that an earlier item gave
// keeps that item's set whole: a later item of the same level adds nothing.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "impl/VxBmLevelPlanViewTrackingItem.h"
#include "readerkit/sample.h"

namespace rk {

struct level_plan_views {
  using Entry = std::pair<VxBmObjectId, std::set<VxBmObjectId>>;
  using Map = std::map<VxBmObjectId, std::set<VxBmObjectId>>;

  // One item's entry: its level id and its plan-view ids as a set.
  static Entry entry(const VxSmartPtr<VxBmLevelPlanViewTrackingItem>& item) {
    const auto ids = VxBmLevelPlanViewTrackingItemInternalImpl::getInternalImpl(item)->getPlanIds();
    std::set<VxBmObjectId> plans;
    for (const VxBmObjectId& id : ids) plans.insert(plans.end(), id);
    return Entry(item->getLevelId(), std::move(plans));
  }

  template <class Items>
  static Map apply(const Items& items) {
    Map map;
    // Each entry goes in after the one inserted or found last: items stored
    // in level order cost constant time each.
    auto hint = map.begin();
    for (const auto& item : items) {
      hint = map.insert(hint, entry(item));
      ++hint;
    }
    return map;
  }

  // What the setter receives for a sample list of items (their recorded
  // form: "@VxBmLevelPlanViewTrackingItem" with its setter calls).
  static vx::Value expect(const vx::Value& sample) {
    auto less = [](const vx::Value& a, const vx::Value& b) { return lessValue(a, b); };
    auto same = [](const vx::Value& a, const vx::Value& b) { return !lessValue(a, b) && !lessValue(b, a); };
    std::vector<std::pair<vx::Value, std::vector<vx::Value>>> entries;
    for (const vx::Value& item : sample.items) {
      vx::Value level = vx::toValue(VxBmObjectId());
      std::vector<vx::Value> plans;
      for (const vx::Value& call : item.items) {
        if (call.items.size() != 2) continue;
        if (call.items[0].s == "setLevelId") level = call.items[1];
        if (call.items[0].s == "setPlanIds") plans = call.items[1].items;
      }
      std::sort(plans.begin(), plans.end(), less);
      plans.erase(std::unique(plans.begin(), plans.end(), same), plans.end());
      bool known = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return same(e.first, level); });
      if (!known) entries.emplace_back(level, std::move(plans));
    }
    std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    std::vector<vx::Value> out;
    for (auto& [level, plans] : entries) out.push_back(vx::Value::array({level, vx::Value::array(std::move(plans))}));
    return vx::Value::array(std::move(out));
  }
};

}  // namespace rk
