// One pass of a JSON tool over the benchmarks' document, for counting the instructions it
// takes where no timer is worth much (bench/arm64-scan.sh runs it under qemu's instruction
// trace, the vector and the byte-at-a-time scanner side by side).
// usage: scan_insns TASKS none|validate|reindent|compact|walk; prints the document's size.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/json.hpp"
#include "json_document.hpp"

namespace {

struct Discard final : qel::io::Writer {
  qel::Result<void> write(std::string_view) override { return {}; }
};

// Every task's members read, titles decoded, the way a view is.
qel::Result<void> walk(const std::string& doc) {
  auto root = qel::json::parse(doc);
  if (!root) return qel::fail(root.error());
  return root->forEachMember([](std::string_view k, const qel::json::Value& v) -> qel::Result<void> {
    if (k != "data") return {};
    return v.forEachItem([](std::size_t, const qel::json::Value& task) -> qel::Result<void> {
      return task.forEachMember([](std::string_view key, const qel::json::Value& m) -> qel::Result<void> {
        if (key == "title" && !m.asString()) std::abort();
        return {};
      });
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string doc = qel::bench::viewDocument(std::atoi(argv[1]));
  const std::string_view op = argv[2];
  bool ok = true;
  if (op == "validate") {
    ok = qel::json::validate(doc).has_value();
  } else if (op == "reindent") {
    auto checked = qel::json::check(doc);
    Discard sink;
    ok = checked && qel::json::reindent(*checked, sink);
  } else if (op == "compact") {
    ok = qel::json::compact(doc, qel::json::Html::Escape).has_value();
  } else if (op == "walk") {
    ok = walk(doc).has_value();
  } else if (op != "none") {
    return 2;
  }
  std::printf("%zu\n", doc.size());
  return ok ? 0 : 1;
}
