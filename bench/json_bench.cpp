// Throughput of the JSON text tools over a view-sized document: 20,000 task-like objects
// (about 17 MB), the size `ls --json` meets on a large workspace.

#include <benchmark/benchmark.h>

#include <string>

#include "base/json/json.hpp"
#include "json_document.hpp"

namespace {

const std::string& document() {
  static const std::string doc = qel::bench::viewDocument(20000);
  return doc;
}

void setBytes(benchmark::State& state, std::size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Validate(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(qel::json::validate(doc));
  setBytes(state, doc.size());
}

void BM_Reindent(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(qel::json::reindent(doc));
  setBytes(state, doc.size());
}

// What printJSON does for a large document: checked, re-indented and written in pieces.
void BM_ReindentStream(benchmark::State& state) {
  struct Discard final : qel::io::Writer {
    qel::Result<void> write(std::string_view text) override {
      benchmark::DoNotOptimize(text.data());
      return {};
    }
  } sink;
  const auto& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(qel::json::reindent(doc, sink));
  setBytes(state, doc.size());
}

// What a view printed as JSON costs: its checked text re-indented without a second check.
void BM_ReindentChecked(benchmark::State& state) {
  static const qel::json::Checked checked = *qel::json::check(document());
  for (auto _ : state) benchmark::DoNotOptimize(qel::json::reindent(checked));
  setBytes(state, checked.text().size());
}

void BM_ReindentPretty(benchmark::State& state) {
  static const std::string pretty = *qel::json::reindent(document());
  for (auto _ : state) benchmark::DoNotOptimize(qel::json::reindent(pretty));
  setBytes(state, pretty.size());
}

void BM_CompactKeep(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(qel::json::compact(doc, qel::json::Html::Keep));
  setBytes(state, doc.size());
}

void BM_CompactEscape(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(qel::json::compact(doc, qel::json::Html::Escape));
  setBytes(state, doc.size());
}

// Parse, then walk every task and read three members, the way a view is decoded.
void BM_ParseAndWalk(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) {
    auto root = qel::json::parse(doc);
    std::int64_t sum = 0;
    std::size_t titles = 0;
    auto r = root->forEachMember(
        [&](std::string_view k, const qel::json::Value& v) -> qel::Result<void> {
          if (k != "data") return {};
          return v.forEachItem([&](std::size_t, const qel::json::Value& task) -> qel::Result<void> {
            return task.forEachMember(
                [&](std::string_view key, const qel::json::Value& m) -> qel::Result<void> {
                  if (key == "number") sum += *m.asInt();
                  if (key == "title") titles += m.asString()->size();
                  return {};
                });
          });
        });
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(sum + static_cast<std::int64_t>(titles));
  }
  setBytes(state, doc.size());
}

// A view document rebuilt from its task objects, as after narrowing on the client (values of
// checked text, compacted without a second check).
void BM_Rebuild(benchmark::State& state) {
  const auto& doc = document();
  auto root = *qel::json::parse(doc);
  for (auto _ : state) {
    qel::json::Writer w(qel::json::Html::Keep);
    w.reserve(doc.size());
    w.beginObject().key("data").beginArray();
    auto r =
        root.forEachMember([&](std::string_view k, const qel::json::Value& v) -> qel::Result<void> {
          if (k != "data") return {};
          return v.forEachItem([&](std::size_t, const qel::json::Value& task) -> qel::Result<void> {
            w.raw(task);
            return {};
          });
        });
    w.endArray().endObject();
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(w.take());
  }
  setBytes(state, doc.size());
}

BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reindent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReindentStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReindentChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReindentPretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactKeep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactEscape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
