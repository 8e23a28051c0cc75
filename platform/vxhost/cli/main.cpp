// vxhost: loads a reader module as the host does and shows what it does.
//   vxhost journal MODULE            container and dependency events, one per line
//   vxhost read MODULE INDEX FILE    one record of class INDEX read from FILE, as JSON
//   vxhost read MODULE INDEX FILE INDEX FILE ...
//                                    several records, each in a reading session of its
//                                    own, one line each: its JSON or "vxhost: class N: error"
//   vxhost sample MODULE INDEX       a valid record of class INDEX on standard output
// MODULE is the module's file (<build>/bimload2018/libbimload2018.so), as
// the host loads it; a name without a folder is looked for as dlopen looks.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

constexpr const char* kModuleIs = "MODULE is the module's file, such as <build>/bimload2018/libbimload2018.so";

int usage() {
  std::cerr << "usage: vxhost journal MODULE\n"
               "       vxhost read MODULE INDEX FILE [INDEX FILE ...]\n"
               "       vxhost sample MODULE INDEX\n"
            << kModuleIs << "\n";
  return 2;
}

unsigned parseIndex(const std::string& s) {
  std::size_t used = 0;
  unsigned long v = std::stoul(s, &used);
  if (used != s.size() || v > 0xFFFFFFFFul) throw std::invalid_argument("bad class index " + s);
  return static_cast<unsigned>(v);
}

// The module of `path`. A load that fails says what MODULE is, whatever
// `path` names: a module's name (`bimload2018`), which is also a folder of
// the source tree, a folder, or a file that is no module. Where `path` names
// something that is there, it says so before the loader's reason: the
// loader looks for a name without a folder on the library path alone, and
// its "No such file or directory" would read as a file that is not there.
vx::HostedModule load(const std::string& path) {
  try {
    return vx::HostedModule(path);
  } catch (const std::exception& e) {
    std::error_code ec;
    const std::string there = std::filesystem::exists(path, ec) ? path + " is there but is not a module: " : "";
    throw std::runtime_error(there + e.what() + " (" + kModuleIs + ")");
  }
}

// Runs initApp, container() and, at the end, uninitApp, as the host's loader does.
class Session {
 public:
  explicit Session(const std::string& path) : m_module(load(path)) {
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

std::string readOne(const Session& s, unsigned index, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* factory = s.container()->readersFactory(index);
  if (!factory) throw std::runtime_error("no readers factory is registered for class index " + std::to_string(index));
  vx::ReadingSession session(s.container());
  VxStreamBuf buffer(bytes);
  VxTfVariant result = (*factory)(session.context(), &buffer);
  return vx::readReport(index, buffer.offset(), result, session);
}

int read(const std::string& path, unsigned index, const std::string& file) {
  Session s(path);
  std::cout << readOne(s, index, file) << "\n";
  return 0;
}

// Many records through one loaded module: a failing record is reported on
// its line and the others are still read.
int readMany(const std::string& path, const std::vector<std::string>& pairs) {
  std::vector<std::pair<unsigned, std::string>> records;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) records.emplace_back(parseIndex(pairs[i]), pairs[i + 1]);
  Session s(path);
  int status = 0;
  for (const auto& [index, file] : records) {
    try {
      std::cout << readOne(s, index, file) << "\n";
    } catch (const std::exception& e) {
      std::cout << "vxhost: class " << index << ": " << e.what() << "\n";
      status = 1;
    }
  }
  return status;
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
    if (args.size() == 4 && args[0] == "read") return read(args[1], parseIndex(args[2]), args[3]);
    if (args.size() > 4 && args.size() % 2 == 0 && args[0] == "read")
      return readMany(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    if (args.size() == 3 && args[0] == "sample") return sample(args[1], parseIndex(args[2]));
  } catch (const std::exception& e) {
    std::cerr << "vxhost: " << e.what() << "\n";
    return 1;
  }
  return usage();
}
