// Reading a large view's tasks, the work between the check of its body and its output: each
// task decoded and narrowed, into table rows (text) or only judged (JSON, unnarrowed), over
// the same 20,000 task-like objects as the JSON benchmarks.

#include <benchmark/benchmark.h>

#include <string>

#include "base/json/json.hpp"
#include "json_document.hpp"
#include "views/views.hpp"

namespace {

const qel::json::Value& list() {
  static const std::string doc = qel::bench::viewDocument(20000);
  static const qel::json::Value data = [] {
    qel::json::Value out;
    auto root = *qel::json::parse(doc);
    (void)root.forEachMember(
        [&](std::string_view k, const qel::json::Value& v) -> qel::Result<void> {
          if (k == "data") {
            (void)v.raw();
            out = v;
          }
          return {};
        });
    return out;
  }();
  return data;
}

void read(benchmark::State& state, const qel::views::narrowing& n, qel::views::Output out) {
  const auto& data = list();
  for (auto _ : state) {
    auto kept = n.rows(data, out);
    if (!kept) state.SkipWithError("the list did not read");
    benchmark::DoNotOptimize(kept);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.raw().size()));
}

void BM_ViewRows(benchmark::State& state) {
  read(state, {}, qel::views::Output::text);
}

void BM_ViewJudged(benchmark::State& state) {
  read(state, {}, qel::views::Output::json);
}

void BM_ViewNarrowedJSON(benchmark::State& state) {
  qel::views::narrowing n;
  n.tags = {"errands"};
  read(state, n, qel::views::Output::json);
}

}  // namespace

BENCHMARK(BM_ViewRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewJudged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewNarrowedJSON)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
