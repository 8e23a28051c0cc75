// vxhost: loads a reader module as the host does and shows what it does.
//   vxhost journal MODULE            container and dependency events, one per line
//   vxhost read MODULE INDEX FILE [INDEX FILE]...
//                                    each record of class INDEX read from its FILE, as one JSON line
//   vxhost sample MODULE INDEX       a valid record of class INDEX on standard output
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "vx/hosting.h"
#include "vx/journal.h"
#include "vx/report.h"

namespace {

int usage() {
  std::cerr << "usage: vxhost journal MODULE\n"
               "       vxhost read MODULE INDEX FILE [INDEX FILE]...\n"
               "       vxhost sample MODULE INDEX\n";
  return 2;
}

unsigned parseIndex(const std::string& s) {
  std::size_t used = 0;
  unsigned long v = std::stoul(s, &used);
  if (used != s.size() || v > 0xFFFFFFFFul) throw std::invalid_argument("bad class index " + s);
  return static_cast<unsigned>(v);
}

// Runs initApp, container() and, at the end, uninitApp, as the host's loader does.
class Session {
 public:
  explicit Session(const std::string& path) : m_module(path) {
    m_module.module()->initApp();
    m_container = m_module.module()->container();
  }
  ~Session() {
    m_container.reset();
    try {
      m_module.module()->uninitApp();
    } catch (const std::exception& e) {
      std::cerr << "vxhost: uninitApp failed: " << e.what() << "\n";
    }
  }
  VxBm::Format::ClassesContainer* container() const { return m_container.get(); }

 private:
  vx::HostedModule m_module;
  VxSmartPtr<VxBm::Format::ClassesContainer> m_container;
};

int journal(const std::string& path) {
  vx::clearJournal();
  { Session s(path); }
  for (const auto& line : vx::journalLines()) std::cout << line << "\n";
  return 0;
}

// One JSON line per record read; a record that fails is named on standard
// error and the others are still read.
int read(const std::string& path, const std::vector<std::pair<unsigned, std::string>>& records) {
  Session s(path);
  bool failed = false;
  for (const auto& [index, file] : records) {
    try {
      std::ifstream in(file, std::ios::binary);
      if (!in) throw std::runtime_error("cannot open " + file);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto* factory = s.container()->readersFactory(index);
      if (!factory)
        throw std::runtime_error("no readers factory is registered for class index " + std::to_string(index));
      std::string report;
      {
        vx::ReadingSession session(s.container());
        VxStreamBuf buffer(bytes);
        VxTfVariant result = (*factory)(session.context(), &buffer);
        report = vx::readReport(index, buffer.offset(), result, session);
      }
      std::cout << report << std::endl;
    } catch (const std::exception& e) {
      std::cerr << "vxhost: class " << index << ": " << e.what() << std::endl;
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

int sample(const std::string& path, unsigned index) {
  Session s(path);
  vx::StreamWriter w;
  int version = vx::versionOf(s.container());
  if (!vx::writeSample(version, index, w))
    throw std::runtime_error("no record description for class index " + std::to_string(index));
  std::fwrite(w.bytes().data(), 1, w.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "journal") return journal(args[1]);
    if (args.size() >= 4 && args.size() % 2 == 0 && args[0] == "read") {
      std::vector<std::pair<unsigned, std::string>> records;
      for (std::size_t i = 2; i < args.size(); i += 2) records.emplace_back(parseIndex(args[i]), args[i + 1]);
      return read(args[1], records);
    }
    if (args.size() == 3 && args[0] == "sample") return sample(args[1], parseIndex(args[2]));
  } catch (const std::exception& e) {
    std::cerr << "vxhost: " << e.what() << "\n";
    return 1;
  }
  return usage();
}
