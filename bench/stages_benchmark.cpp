// Throughput of each stage of a run, in MB/s of input, on one file:
//   P21DEDUP_BENCH_FILE=big.stp stages_benchmark
// Without the variable, a 20 MB file is generated into /tmp first.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "exchange_file/exchange_file.h"
#include "merge/merge_duplicates.h"
#include "platform/console.h"
#include "platform/file_replacement.h"
#include "platform/text_file.h"

namespace p21dedup {
namespace {

// The static initialiser runs on the first call only, so one process generates the file at most
// once and every benchmark works on the same path. A failed generator aborts the run, since no
// stage could be timed without input.
const std::string& input_path() {
  static const std::string path = [] {
    if (const char* given = std::getenv("P21DEDUP_BENCH_FILE")) return std::string(given);
    const std::string generated = "/tmp/p21dedup-stages-20mb.stp";
    // No seed is passed, so the generator's default of 1 applies and each run measures the same
    // content.
    const std::string command =
        std::string(P21DEDUP_GENERATOR) + " --kind cad --size-mb 20 --output " + generated + " >/dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
    return generated;
  }();
  return path;
}

// Read on first use and kept until exit; callers that need to consume the text take a copy.
const std::string& input_text() {
  static const std::string text = read_file_bytes(input_path()).value();
  return text;
}

// Every stage is rated by the size of the input, even one that handles less text, so that the
// rates compare directly: 10 iterations over 20 MB count as 200 MB.
void set_throughput(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input_text().size()));
}

void BM_Read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_file_bytes(input_path()));
  set_throughput(state);
}

void BM_SplitSections(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // The split takes over the string it is given, so each iteration needs its own copy, made
    // while the clock is stopped.
    std::string copy = input_text();
    state.ResumeTiming();
    benchmark::DoNotOptimize(split_sections(std::move(copy)));
  }
  set_throughput(state);
}

void BM_ParseEntities(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    SectionedFile file = split_sections(input_text());
    state.ResumeTiming();
    // The sink discards messages; range(0) is the thread count registered with Arg below.
    benchmark::DoNotOptimize(parse_entities(
        file, [](std::string_view) {}, static_cast<unsigned>(state.range(0))));
  }
  set_throughput(state);
}

void BM_MergeDuplicates(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    SectionedFile file = split_sections(input_text());
    // Merging marks rows as removed in the table itself, so a second pass over the same table
    // would find its duplicates already gone. Each iteration therefore parses afresh, off the
    // clock.
    EntityTable table = parse_entities(file, [](std::string_view) {}).value();
    state.ResumeTiming();
    merge_duplicates(table, static_cast<unsigned>(state.range(0)));
  }
  set_throughput(state);
}

void BM_RenderOutput(benchmark::State& state) {
  SectionedFile file = split_sections(input_text());
  EntityTable table = parse_entities(file, [](std::string_view) {}).value();
  merge_duplicates(table);
  // The merged table is prepared once and rendered repeatedly; whole() puts building the complete
  // string inside the measurement.
  for (auto _ : state) benchmark::DoNotOptimize(render_output(file, table).whole());
  set_throughput(state);
}

void BM_WriteOutput(benchmark::State& state) {
  SectionedFile file = split_sections(input_text());
  EntityTable table = parse_entities(file, [](std::string_view) {}).value();
  merge_duplicates(table);
  const std::string output = render_output(file, table).whole();
  // Placed beside the input, so the speed measured is that of the file system holding it.
  const std::string path = input_path() + ".stages-out";
  for (auto _ : state) benchmark::DoNotOptimize(write_text_file(path, output));
  std::remove(path.c_str());
  set_throughput(state);
}

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitSections)->Unit(benchmark::kMillisecond);
// Runs twice, with 1 and with 8 threads.
BENCHMARK(BM_ParseEntities)->Unit(benchmark::kMillisecond)->ArgName("threads")->Arg(1)->Arg(8);
BENCHMARK(BM_MergeDuplicates)->Unit(benchmark::kMillisecond)->ArgName("threads")->Arg(1)->Arg(8);
BENCHMARK(BM_RenderOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOutput)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace p21dedup

BENCHMARK_MAIN();
