// Benchmarks of the common library's hot paths: checksums over message
// text, pattern search in bodies, and the data-file round trip every run
// makes.  Run with `make bench`.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/config.h"
#include "common/crc32.h"
#include "common/files.h"
#include "common/text.h"

namespace {

void BM_Crc32(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  // DoNotOptimize keeps the otherwise unused checksum alive; without it the compiler could drop
  // the call and the loop would time nothing.
  for (auto _ : state) benchmark::DoNotOptimize(zk::Crc32(data.data(), data.size(), zk::kCrcStart));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(64)->Arg(64000);

void BM_FindInBuffer(benchmark::State& state) {
  // The filler shares no character with the pattern, so the only match lies behind all 64000 of
  // them and each search has to cross the whole body.
  std::string body(64000, 'x');
  body += "SEEN-BY:";
  for (auto _ : state)
    benchmark::DoNotOptimize(
        zk::FindInBuffer("SEEN-BY:", body, 1, static_cast<int32_t>(body.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
}
BENCHMARK(BM_FindInBuffer);

void BM_ConfigRoundTrip(benchmark::State& state) {
  std::string dir = "/tmp/zk-bench-" + std::to_string(getpid());
  zk::MakePath(dir);
  std::string old = zk::CurrentDir();
  zk::ChangeDir(dir);
  zk::GatewayConfig config;
  zk::ApplyConfigDefaults(&config, dir, 0);
  // The first LoadConfig in the loop needs a file to read, so one is saved before timing starts.
  zk::SaveConfig(config);
  for (auto _ : state) {
    zk::GatewayConfig loaded;
    benchmark::DoNotOptimize(zk::LoadConfig(&loaded, true));
    benchmark::DoNotOptimize(zk::SaveConfig(loaded));
  }
  // Leave the directory before it is removed, so the process does not stay in a deleted one.
  zk::ChangeDir(old);
  zk::RemoveTree(dir);
}
BENCHMARK(BM_ConfigRoundTrip);

}  // namespace
