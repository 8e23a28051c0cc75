#include "vx/journal.h"

#include <mutex>

namespace vx {
namespace {

// The lines, and the lock that every access to them takes.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> lines;
};
Journal& TheJournal() {
  // Never destroyed: modules may still write while the process ends.
  static auto* j = new Journal();
  return *j;
}

}  // namespace

void journal(std::string line) {
  Journal& j = TheJournal();
  std::lock_guard lock(j.mutex);
  j.lines.push_back(std::move(line));
}

std::vector<std::string> journalLines() {
  Journal& j = TheJournal();
  std::lock_guard lock(j.mutex);
  return j.lines;
}

void clearJournal() {
  Journal& j = TheJournal();
  std::lock_guard lock(j.mutex);
  j.lines.clear();
}

}  // namespace vx
