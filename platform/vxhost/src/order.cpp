#include "vx/order.h"

#include <stdexcept>

#include "locking/guarded.h"

namespace vx::order {
namespace {

using Calls = locking::Guarded<std::vector<std::string>>;
Calls& TheCalls() {
  static auto* c = new Calls();
  return *c;
}

}  // namespace

bool g_on = false;

void note(std::string what) {
  if (g_on) TheCalls().lock()->push_back(std::move(what));
}

Recording::Recording() {
  if (g_on) throw std::logic_error("a call-order recording is already on");
  TheCalls().lock()->clear();
  g_on = true;
}

Recording::~Recording() {
  g_on = false;
  TheCalls().lock()->clear();
}

std::vector<std::string> Recording::calls() const { return *TheCalls().lock(); }

std::vector<std::string> Recording::calls(const std::vector<std::string>& prefixes) const {
  std::vector<std::string> out;
  for (const std::string& c : calls())
    for (const std::string& p : prefixes)
      if (c.compare(0, p.size(), p) == 0) {
        out.push_back(c);
        break;
      }
  return out;
}

}  // namespace vx::order
