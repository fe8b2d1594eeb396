/*
 * Builds a large JSON text in memory, with the same bytes for the same count, so that timings of
 * different runs can be compared. viewDocument wraps the objects that taskJson formats into one
 * view object and joins them with commas. The text mixes escapes, raw multi-byte UTF-8, nulls and
 * nested values, so a scanner meets more than plain ASCII.
 */
#pragma once
// The document the JSON benchmarks read: a view of task-like objects as the service sends
// them, about 850 bytes each.

#include <fmt/format.h>

#include <string>

namespace qel::bench {

inline std::string taskJson(int n) {
  // The unsigned factors make the products wrap instead of overflowing an int; n = 1 gives
  // 9e3779b1 in front and 000000009e37 at the end.
  std::string id = fmt::format("{:08x}-4e2a-4c3b-9d1e-{:012x}", n * 2654435761u, n * 40503u);
  return fmt::format(
      R"({{"id":"{}","number":{},"title":"Task {} \u2014 call the plumber about the \"leak\" & the boiler",)"
      R"("description":"Line one\nLine two with caf\u00e9 and {}\tend. Some longer text follows so that the )"
      R"(description has the length of a real note written by a person who cares about details.",)"
      R"("status":"open","priority":2,"due_on":"2026-10-{:02}","due_time":"09:00","start_on":null,)"
      R"("overdue":false,"lock_version":{},"parent_id":null,"parent":null,)"
      R"("workspace":{{"id":"ws-0001-home","slug":"home","name":"Home"}},)"
      R"("tags":[{{"id":"tag-1","name":"errands","color":"#ff8800"}},{{"id":"tag-2","name":"house","color":"#0088ff"}}],)"
      R"("category":{{"id":"cat-7","path":"House/Repairs"}},"assignee":null,)"
      R"("progress":{{"done":1,"total":3}},"links":[{{"rel":"self","href":"/api/v1/tasks/{}"}}],)"
      R"("created_at":"2026-09-01T10:00:00Z","updated_at":"2026-10-01T12:34:56.789Z"}})",
      id, n, n, "\xc3\xa9\xf0\x9f\x98\x80", n % 28 + 1, n % 7, id);
}

// A view of this many tasks.
inline std::string viewDocument(int tasks) {
  std::string s = R"({"data":[)";
  for (int i = 0; i < tasks; ++i) {
    if (i > 0) s += ',';
    s += taskJson(i);
  }
  s += fmt::format(R"(],"meta":{{"view":"list","filters":{{"status":["open"]}},"total":{}}}}})",
                   tasks);
  return s;
}

}  // namespace qel::bench
