// Every row of a module's factory table, the host's own readers ("via
// READER") and the module's record readers alike: the model library's sample
// of the row, read by `vxhost read` through the built module (many rows to a
// process), is consumed whole and gives the value of the row's kind.
#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/written_file.h"
#include "vxmodel/samples.h"

namespace factoryrows {
namespace {

using web::json::value;

struct Row {
  unsigned index;
  std::string type;
  std::string reader;
};

// The "INDEX TYPE [via READER]" rows of a factory table.
std::vector<Row> tableRows(const std::string& table) {
  std::ifstream in(table);
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    Row r;
    std::string via;
    if (!(words >> r.index >> r.type)) continue;
    if (words >> via >> r.reader && via != "via") continue;
    rows.push_back(r);
  }
  return rows;
}

// The format-2011 rows the module reads with a format-2018 reading: the
// format-2018 class index whose record each reads.
std::map<unsigned, unsigned> sharedRows(const std::string& table) {
  std::ifstream in(table);
  std::map<unsigned, unsigned> shared;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    unsigned index = 0, reading = 0;
    if (words >> index >> reading) shared[index] = reading;
  }
  return shared;
}

// Why no sample of class `index` can be written: the record it holds first
// whose reader the sample library lacks.
std::string missingOf(int format, unsigned index) {
  rk::SampleGen g = vx::samples::generator();
  vx::StreamWriter w;
  vx::samples::write(g, format, index, w);
  return g.missing;
}

// The class of the object the report numbers `id`.
const value& reportedObject(const value& doc, const value& ref) {
  return doc.at("objects").as_array().at(static_cast<std::size_t>(ref.at("object").as_integer() - 1));
}

// The result has the kind of the row's value type (the variant the readers
// factory makes of it).
void expectKind(const std::string& type, const value& doc) {
  const value& result = doc.at("result");
  if (type.starts_with("VxSmartPtr<")) {
    const std::string cls = type.substr(11, type.size() - 12);
    const value& object = reportedObject(doc, result);
    // A reader of any model object makes one of the class its record names.
    if (cls != "VxBmObject") {
      EXPECT_EQ(object.at("class").as_string(), cls);
    }
    EXPECT_NE(object.at("class").as_string(), "VxBmBlobObject");
    // The host announced the object it made, before any object the record holds.
    const value& hooks = doc.at("hooks");
    ASSERT_GE(hooks.size(), 1u);
    EXPECT_EQ(hooks.at(0).at("call").as_string(), "onObjectCreated");
    EXPECT_EQ(hooks.at(0).at("object"), result.at("object"));
  } else if (type == "VxBmObjectId") {
    EXPECT_TRUE(result.has_field("id"));
  } else if (type == "VxDbHandle" || type == "std::int64_t" || type == "__int64") {
    EXPECT_TRUE(result.is_integer());
  } else if (type == "VxTfVariant") {
    ASSERT_TRUE(result.is_array());
    EXPECT_EQ(result.size(), 1u);
  } else if (type == "VxTfClass*" || type == "VxTfProperty*") {
    EXPECT_TRUE(result.has_field("description"));
  } else if (type.starts_with("std::pair<")) {
    ASSERT_TRUE(result.is_array());
    EXPECT_EQ(result.size(), 2u);
  } else if (type.starts_with("std::map<")) {
    EXPECT_EQ(result.at("variant").as_integer(), 271);
  } else if (type.starts_with("std::set<") || type.starts_with("VxArrayEx<")) {
    EXPECT_TRUE(result.has_field("variant"));
    EXPECT_TRUE(result.at("items").is_array());
  } else {
    // A plain value travels as a blob object holding it.
    const value& object = reportedObject(doc, result);
    EXPECT_EQ(object.at("class").as_string(), "VxBmBlobObject");
    EXPECT_EQ(object.at("blob").at("struct").as_string(), type);
  }
}

struct Module {
  int format;
  const char* table;
  const char* path;
  const char* shared;  // the table of readings shared with format 2018, or null
};

void PrintTo(const Module& m, std::ostream* os) { *os << "format " << m.format; }

// The longest command line handed to the shell.
constexpr std::size_t kCommandLineBytes = 64 * 1024;

// A new folder in the temporary folder, removed with all it holds.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    std::string tmpl = ::testing::TempDir() + "/factory_rows-XXXXXX";
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

class FactoryRows : public ::testing::TestWithParam<Module> {};

TEST_P(FactoryRows, EachReadsItsSampleWholeAsItsRowsKind) {
  const Module& m = GetParam();
  const std::vector<Row> rows = tableRows(m.table);
  ASSERT_FALSE(rows.empty()) << m.table;

  const std::map<unsigned, unsigned> shared = m.shared ? sharedRows(m.shared) : std::map<unsigned, unsigned>{};

  // The samples go into a folder of this run's own, removed however the
  // case ends.
  const ScratchFolder scratch;
  ASSERT_FALSE(scratch.path.empty()) << "no scratch folder in " << ::testing::TempDir();
  const std::string start = std::string(VXHOST_BIN) + " read " + m.path;
  std::vector<std::string> commands{start};
  std::map<unsigned, std::size_t> sizes;
  for (const Row& r : rows) {
    vx::StreamWriter w;
    const auto reading = shared.find(r.index);
    const bool written = reading == shared.end() ? vx::samples::writeRecord(m.format, r.index, w)
                                                 : vx::samples::writeRecord(2018, reading->second, w);
    if (!written) {
      ADD_FAILURE() << "no sample of class " << r.index << " " << r.type
                    << (r.reader.empty() ? "" : " via " + r.reader) << ": it holds " << missingOf(m.format, r.index);
      continue;
    }
    const std::string file = scratch.path + "/" + std::to_string(r.index);
    vxtest::WriteWholeFile(file, std::string_view(reinterpret_cast<const char*>(w.bytes().data()), w.size()));
    sizes[r.index] = w.size();
    // The shell is handed each command line as one argument, which the
    // kernel caps at 128 KiB: the rows go to as many processes as keep
    // every line well under it, however long the temporary folder's name.
    const std::string pair = " " + std::to_string(r.index) + " " + file;
    if (commands.back().size() != start.size() && commands.back().size() + pair.size() > kCommandLineBytes)
      commands.push_back(start);
    commands.back() += pair;
  }

  std::string out;
  for (const std::string& command : commands) {
    const vxtest::Command reading = vxtest::runCommand(command);
    EXPECT_EQ(reading.status, 0) << reading.out;
    out += reading.out;
  }

  std::map<unsigned, value> reports;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("{")) {
      ADD_FAILURE() << line;
      continue;
    }
    value doc = value::parse(line);
    reports[static_cast<unsigned>(doc.at("index").as_integer())] = doc;
  }

  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.index) + " " + r.type + (r.reader.empty() ? "" : " via " + r.reader));
    auto it = reports.find(r.index);
    if (it == reports.end()) {
      ADD_FAILURE() << "no report";
      continue;
    }
    EXPECT_EQ(static_cast<std::size_t>(it->second.at("bytes").as_integer()), sizes[r.index]);
    expectKind(r.type, it->second);
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, FactoryRows,
                         ::testing::Values(Module{2018, TABLES2018, MODULE2018, nullptr},
                                           Module{2011, TABLES2011, MODULE2011, SHARED2011}),
                         [](const auto& info) { return "f" + std::to_string(info.param.format); });

}  // namespace
}  // namespace factoryrows
