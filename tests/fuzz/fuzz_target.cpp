// libFuzzer target of one reader module (scripts/fuzz runs it). An input is
// a readers-factory row and a record: its first two bytes (little-endian,
// modulo the number of rows) pick the row among the class indices with a
// readers factory, in order; the rest is read through that factory in a
// reading session of its own, as the host reads a record of a project file.
// A read must end in a result or an exception of a standard type, and leave
// no host object or buffer alive: anything else aborts, so that libFuzzer
// keeps the input.
//
//   fuzzNNNN --write-seeds DIR   writes every row's sample record into DIR
//   fuzzNNNN [libFuzzer flags] CORPUS...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/read_once.h"
#include "support/running_module.h"
#include "vx/report.h"

extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv, int (*callback)(const std::uint8_t*, std::size_t));

namespace {

// The module stays started for the whole process: libFuzzer ends it by exit.
vxtest::RunningModule* g_module = nullptr;
std::vector<unsigned> g_rows;

void start() {
  g_module = new vxtest::RunningModule(FUZZ_MODULE);
  g_rows = fuzz::factoryRows(g_module->container());
  if (g_rows.empty()) {
    std::fprintf(stderr, "%s registers no readers factory\n", FUZZ_MODULE);
    std::exit(1);
  }
}

const char* endName(fuzz::End end) {
  switch (end) {
    case fuzz::End::Result: return "a result";
    case fuzz::End::HostError: return "a host error";
    case fuzz::End::StandardError: return "a standard exception";
    case fuzz::End::Foreign: return "an exception of no standard type";
  }
  return "?";
}

int testOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned row = (data[0] | data[1] << 8) % g_rows.size();
  const unsigned index = g_rows[row];
  const std::vector<std::uint8_t> bytes(data + 2, data + size);
  const vx::LiveCounts before = vx::liveCounts();
  const fuzz::End end = fuzz::readOnce(g_module->container(), index, bytes);
  const vx::LiveCounts after = vx::liveCounts();
  if (end == fuzz::End::Foreign || after.objects != before.objects || after.buffers != before.buffers) {
    std::fprintf(stderr, "class %u (row %u), %zu bytes: ended in %s; objects %ld -> %ld, buffers %ld -> %ld\n",
                 index, row, bytes.size(), endName(end), static_cast<long>(before.objects),
                 static_cast<long>(after.objects), static_cast<long>(before.buffers),
                 static_cast<long>(after.buffers));
    std::abort();
  }
  return 0;
}

// One file per row: the row's two bytes, then the sample record its
// factory reads. Fails when a row has none, naming it.
int writeSeeds(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  int written = 0;
  std::string unseeded;
  for (unsigned row = 0; row < g_rows.size(); ++row) {
    vx::StreamWriter w;
    if (!fuzz::writeRowSample(FUZZ_VERSION, g_rows[row], w)) {
      unseeded += " " + std::to_string(g_rows[row]);
      continue;
    }
    std::ofstream out(dir / ("class" + std::to_string(g_rows[row])), std::ios::binary);
    const char head[2] = {static_cast<char>(row & 0xff), static_cast<char>(row >> 8)};
    out.write(head, 2);
    out.write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.bytes().size()));
    if (!out) {
      std::fprintf(stderr, "cannot write the seeds into %s\n", dir.c_str());
      return 1;
    }
    ++written;
  }
  std::printf("%d seeds of %zu rows in %s\n", written, g_rows.size(), dir.c_str());
  if (!unseeded.empty()) {
    std::fprintf(stderr, "no sample record for the rows of class%s\n", unseeded.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  start();
  if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) return writeSeeds(argv[2]);
  return LLVMFuzzerRunDriver(&argc, &argv, testOneInput);
}
