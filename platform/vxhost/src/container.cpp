#include "vx/container.h"

#include <atomic>

#include "vx/journal.h"
#include "vx/order.h"

namespace {
std::atomic<long> g_addCountdown{0};
std::atomic<long> g_removeCountdown{0};
void maybeFail(std::atomic<long>& countdown, const char* what) {
  long v = countdown.load();
  while (v > 0) {
    if (countdown.compare_exchange_weak(v, v - 1)) {
      if (v == 1) throw VxError(Vnx::eInvalidInput, what);
      return;
    }
  }
}
void maybeFailAdd() { maybeFail(g_addCountdown, "the container refused a registration"); }
void maybeFailRemove() { maybeFail(g_removeCountdown, "the container refused a removal"); }
}  // namespace

namespace VxBm::Format {

void ClassesContainer::failAddAfter(long k) { g_addCountdown = k; }
void ClassesContainer::failRemoveAfter(long k) { g_removeCountdown = k; }

ClassesContainer::ClassesContainer(std::map<unsigned, const char*> classes) : m_classNames(std::move(classes)) {}

void ClassesContainer::addFastReader(FastReader reader) {
  maybeFailAdd();
  m_fast.push_back(std::move(reader));
  vx::journal("addFastReader");
}

void ClassesContainer::addComposeForLoad(unsigned index, ComposeForLoad hook) {
  maybeFailAdd();
  m_compose[index].push_back(std::move(hook));
  vx::journal("addComposeForLoad " + std::to_string(index));
}

void ClassesContainer::addReadersFactory(unsigned index, ReadersFactory factory) {
  maybeFailAdd();
  m_factories[index].push_back(std::move(factory));
  vx::journal("addReadersFactory " + std::to_string(index));
}

void ClassesContainer::removeFastReader() {
  maybeFailRemove();
  if (!m_fast.empty()) m_fast.pop_back();
  vx::journal("removeFastReader");
}

void ClassesContainer::removeComposeForLoad(unsigned index) {
  maybeFailRemove();
  m_compose.erase(index);
  vx::journal("removeComposeForLoad " + std::to_string(index));
}

void ClassesContainer::removeReadersFactory(unsigned index) {
  maybeFailRemove();
  auto it = m_factories.find(index);
  if (it != m_factories.end()) {
    it->second.pop_back();
    if (it->second.empty()) m_factories.erase(it);
  }
  vx::journal("removeReadersFactory " + std::to_string(index));
}

VxTfClass* ClassesContainer::find(unsigned index) const {
  if (vx::order::on()) vx::order::note("find " + std::to_string(index));
  auto it = m_classNames.find(index);
  return it == m_classNames.end() ? nullptr : vxrxFindVxRxClass(it->second);
}

const ClassesContainer::FastReader* ClassesContainer::fastReader() const {
  return m_fast.empty() ? nullptr : &m_fast.back();
}

const ClassesContainer::ReadersFactory* ClassesContainer::readersFactory(unsigned index) const {
  auto it = m_factories.find(index);
  return it == m_factories.end() ? nullptr : &it->second.back();
}

std::vector<const ClassesContainer::ComposeForLoad*> ClassesContainer::composeForLoad(unsigned index) const {
  std::vector<const ComposeForLoad*> out;
  auto it = m_compose.find(index);
  if (it != m_compose.end())
    for (const auto& h : it->second) out.push_back(&h);
  return out;
}

std::size_t ClassesContainer::readersFactoryCount() const {
  std::size_t n = 0;
  for (const auto& [i, v] : m_factories) n += v.size();
  return n;
}

std::size_t ClassesContainer::composeForLoadCount() const {
  std::size_t n = 0;
  for (const auto& [i, v] : m_compose) n += v.size();
  return n;
}

}  // namespace VxBm::Format
