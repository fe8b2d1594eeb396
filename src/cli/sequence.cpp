/*
 * Keeps the score of a run over several items and reports it as text or JSON. Each ok() stores the
 * raw task, and the number stored is also the count of successes. A run ends with either stop(),
 * which reports the failure, or finish(), which in JSON mode prints the array that ok() has been
 * collecting.
 */
#include "cli/sequence.hpp"

#include <functional>

#include "api/problem.hpp"
#include "base/json/json.hpp"
#include "cli/print.hpp"

namespace qel::cli {

sequence newSequence(const app& a, bool asJSON, std::string verb, std::int64_t total) {
  return sequence(a, asJSON, std::move(verb), total);
}

void sequence::ok(std::string_view label, std::string_view suffix, const tasks::Snapshot& snap) {
  results_.push_back(snap.Raw);
  if (!asJSON_) app_.out(taskLine(label, suffix, snap.Task, app_.screen.out) + "\n");
  app_.progress->step(results_.size(), static_cast<std::size_t>(total_));
}

namespace {

void writeTasks(json::Writer& w, const std::vector<std::string>& raws) {
  w.beginArray();
  for (const auto& raw : raws) w.raw(raw);
  w.endArray();
}

}  // namespace

ErrorPtr sequence::stop(std::string_view what, itemMembers item, const ErrorPtr& err) {
  // With one result stored and a total of 3, verb "moved" and what "#36", this reads "1 of 3
  // moved; #36 failed: ...".
  auto counted = errorf("{} of {} {}; {} failed: {}", results_.size(), total_, verb_, what, err);
  if (!asJSON_) return counted;

  // The members of "error", written in sorted order.
  std::map<std::string, std::function<void(json::Writer&)>> members;
  for (auto& [key, value] : item) {
    members[key] = [v = std::move(value)](json::Writer& w) {
      if (const auto* n = std::get_if<std::int64_t>(&v)) {
        w.integer(*n);
      } else {
        w.string(std::string_view(std::get<std::string>(v)));
      }
    };
  }
  // Set after the item's own members, so "message" and "problem" replace item keys of the same
  // name.
  members["message"] = [text = err->message()](json::Writer& w) {
    w.string(std::string_view(text));
  };
  members["problem"] = [p = find<api::Problem>(err)](json::Writer& w) {
    if (p) {
      p->writeJSON(w);
    } else {
      w.null();
    }
  };

  json::Writer w(json::Html::Escape);
  w.beginObject().key("error").beginObject();
  for (const auto& [key, write] : members) {
    w.key(key);
    write(w);
  }
  w.endObject().key("tasks");
  writeTasks(w, results_);
  w.endObject();
  auto written = marshalJSON(app_, w);
  // The counted failure is returned even when writing the JSON failed too.
  return join({written ? nullptr : written.error(), counted});
}

Result<void> sequence::finish() {
  if (!asJSON_) return {};
  json::Writer w(json::Html::Escape);
  writeTasks(w, results_);
  return marshalJSON(app_, w);
}

}  // namespace qel::cli
