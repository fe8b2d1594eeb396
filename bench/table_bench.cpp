// The text table of a large view on its own: 20,000 tasks (a tenth of them subtasks, some of
// a parent that is not listed) through table::Tree, as `qel ls` prints them.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "table/table.hpp"

namespace {

const std::vector<qel::api::Task>& tasks() {
  static const std::vector<qel::api::Task> list = [] {
    std::vector<qel::api::Task> v(20000);
    for (int i = 0; i < 20000; ++i) {
      auto& t = v[static_cast<std::size_t>(i)];
      t.ID = fmt::format("{:08x}-4e2a-4c3b-9d1e-{:012x}", i * 2654435761u, i * 40503u);
      t.Number = i + 1;
      t.Title = fmt::format("Bulk task {} <with> & text", i + 1);
      t.Status = i % 3 == 0 ? "in_progress" : "open";
      if (i % 4 != 0) t.DueOn = "2026-12-15";
      if (i % 2 == 0) t.DueTime = "09:30";
      t.Overdue = i % 5 == 0;
      t.Workspace = qel::api::WorkspaceRef{"ws", i % 2 ? "home" : "work", "Home", "personal"};
      if (i % 10 == 9) t.ParentID = v[static_cast<std::size_t>(i - 1)].ID;  // listed parent
      if (i % 100 == 50) {  // a parent that is not in the list
        t.ParentID = "unlisted-" + std::to_string(i / 1000);
        t.Parent = qel::api::TaskRef{*t.ParentID, 90000 + i / 1000, "Elsewhere"};
      }
    }
    return v;
  }();
  return list;
}

struct Discard final : qel::io::Writer {
  std::size_t bytes = 0;
  qel::Result<void> write(std::string_view text) override {
    benchmark::DoNotOptimize(text.data());
    bytes += text.size();
    return {};
  }
};

void BM_Tree(benchmark::State& state) {
  std::vector<qel::api::TaskRow> list;
  for (const auto& t : tasks()) list.push_back(qel::api::row(t));
  Discard sink;
  for (auto _ : state) qel::table::Tree(sink, "", list);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.size()));
  state.counters["bytes/table"] =
      static_cast<double>(sink.bytes) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Tree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
