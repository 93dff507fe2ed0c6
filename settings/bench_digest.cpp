// Cost of the settings digest: the key setup that every load and every save
// runs, the digest over payloads of growing size, and a whole build and parse
// of a settings file with full histories.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "settings/digest.h"
#include "settings/settings_file.h"
#include "settings/settings_key.h"

namespace {

void BenchSetup(benchmark::State& state) {
  for (auto _ : state) {
    QORCrypt crypt;
    QORSetupSettingsDigest(crypt);
    benchmark::DoNotOptimize(crypt.Successor(0));
  }
}
BENCHMARK(BenchSetup)->Unit(benchmark::kMillisecond);

void BenchChainedDigest(benchmark::State& state) {
  QORCrypt crypt;
  QORSetupSettingsDigest(crypt);
  const std::vector<std::uint8_t> input(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    crypt.Prepare(16);
    crypt.UpdateChained(input);
    benchmark::DoNotOptimize(crypt.Final());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BenchChainedDigest)->Range(64, 1 << 20);

void BenchSummedDigest(benchmark::State& state) {
  QORCrypt crypt;
  QORSetupSettingsDigest(crypt);
  const std::vector<std::uint8_t> input(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    crypt.Prepare(16);
    crypt.UpdateSummed(input);
    benchmark::DoNotOptimize(crypt.Final());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BenchSummedDigest)->Range(64, 1 << 20);

// Two histories of 21 entries, the most a history grows to.
QORHistory FullHistory(const std::u16string& root) {
  QORHistory history;
  for (int k = 0; k < 21; ++k)
    history.push_back(root + u"/projects/archive/" + std::u16string(1, u'a' + k) + u"/");
  return history;
}

void BenchBuildSettingsFile(benchmark::State& state) {
  const QORHistory left = FullHistory(u"/home/user");
  const QORHistory right = FullHistory(u"/media/backup");
  for (auto _ : state) benchmark::DoNotOptimize(QORBuildSettingsFile(left, right));
}
BENCHMARK(BenchBuildSettingsFile)->Unit(benchmark::kMillisecond);

void BenchParseSettingsFile(benchmark::State& state) {
  const std::vector<std::uint8_t> file =
      QORBuildSettingsFile(FullHistory(u"/home/user"), FullHistory(u"/media/backup"));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        QORParseSettingsFile(file.data(), static_cast<std::int64_t>(file.size())));
}
BENCHMARK(BenchParseSettingsFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
