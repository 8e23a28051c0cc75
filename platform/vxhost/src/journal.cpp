#include "vx/journal.h"

#include "locking/guarded.h"

namespace vx {
namespace {

using Journal = locking::Guarded<std::vector<std::string>>;
Journal& TheJournal() {
  // Never destroyed: modules may still write while the process ends.
  static auto* j = new Journal();
  return *j;
}

}  // namespace

void journal(std::string line) {
  TheJournal().lock()->push_back(std::move(line));
}

std::vector<std::string> journalLines() {
  return *TheJournal().lock();
}

void clearJournal() {
  TheJournal().lock()->clear();
}

}  // namespace vx
