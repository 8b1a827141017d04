// Lookups in the gateway's history of gated messages at a million
// entries: loading the file once per run, then one lookup per article.
// Run with `make bench`.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "common/dupe_history.h"
#include "common/file_replace.h"
#include "common/files.h"

namespace {

constexpr int32_t kNow = 1700000000;
constexpr int32_t kMonth = 30 * 86400;

zk::HistoryKey Key(int64_t i) {
  zk::HistoryKey k;
  zk::MessageIdKey("<" + std::to_string(i) + ".bench@example.org>", &k);
  return k;
}

// A history directory with `count` entries, made once per size.
std::string HistoryDir(int64_t count) {
  std::string dir =
      "/tmp/zk-history-bench-" + std::to_string(getpid()) + "-" + std::to_string(count);
  if (zk::DirExists(dir)) return dir;
  zk::MakePath(dir);
  // Written in one go in the file's layout: a million appends of one
  // record each would take longer than the measurements.
  namespace hf = zk::history_file;
  std::string bytes(hf::kHeaderSize + static_cast<size_t>(count) * hf::kRecordSize, '\0');
  bytes.replace(0, hf::kMagic.size(), hf::kMagic);
  bytes[hf::kRecordSizeOffset] = static_cast<char>(hf::kRecordSize);
  for (int64_t i = 0; i < count; ++i) {
    char* r = bytes.data() + hf::kHeaderSize + static_cast<size_t>(i) * hf::kRecordSize;
    uint64_t hash = Key(i).hash;
    for (int b = 0; b < 8; ++b) r[hf::kHashOffset + b] = static_cast<char>(hash >> (8 * b));
    for (int b = 0; b < 4; ++b) r[hf::kTimeOffset + b] = static_cast<char>(kNow >> (8 * b));
    r[hf::kKindOffset] = static_cast<char>(zk::HistoryKind::kMessageId);
  }
  zk::ReplaceFileContents(dir + "/" + std::string(zk::kHistoryFileName), dir + "/HISTORY.$$$",
                          bytes);
  return dir;
}

void BM_HistoryOpen(benchmark::State& state) {
  std::string dir = HistoryDir(state.range(0));
  for (auto _ : state) {
    zk::DupeHistory h;
    benchmark::DoNotOptimize(h.Open(dir, kNow, kMonth));
  }
  state.counters["entries"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_HistoryOpen)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_HistoryLookup(benchmark::State& state) {
  std::string dir = HistoryDir(state.range(0));
  zk::DupeHistory h;
  h.Open(dir, kNow, kMonth);
  // Half of the keys looked up are held, half are new.
  int64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h.Contains(Key(i * 2)));
    i = (i + 7919) % state.range(0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HistoryLookup)->Arg(1000000);

void BM_HistoryAdd(benchmark::State& state) {
  std::string dir = HistoryDir(state.range(0));
  zk::DupeHistory h;
  h.Open(dir, kNow, kMonth);
  int64_t i = state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(h.Add(Key(i++), kNow));
  state.SetItemsProcessed(state.iterations());
  zk::RemoveTree(dir);
}
BENCHMARK(BM_HistoryAdd)->Arg(1000000)->Iterations(20000);

}  // namespace
