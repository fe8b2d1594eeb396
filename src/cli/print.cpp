#include "cli/print.hpp"

#include "base/text.hpp"

namespace qel::cli {

namespace {

// A view can be tens of megabytes: stream it out in pieces rather than building the whole
// indented copy first. The text is checked in full before the first byte goes out, so
// invalid JSON still prints nothing.
constexpr std::size_t kStreamAbove = 1u << 20;

template <class Text>
Result<void> printIndented(const app& a, const Text& json) {
  if (std::string_view(json).size() > kStreamAbove) {
    QEL_CHECK(json::reindent(json, *a.env.Stdout));
    return a.env.Stdout->write("\n");
  }
  auto out = QEL_TRY(json::reindent(std::string_view(json)));
  out += '\n';
  return a.env.Stdout->write(out);
}

}  // namespace

Result<void> printJSON(const app& a, std::string_view json) {
  return printIndented(a, json);
}

Result<void> printJSON(const app& a, const json::Checked& json) {
  return printIndented(a, json);
}

Result<void> marshalJSON(const app& a, json::Writer& w) {
  auto doc = QEL_TRY(w.take());
  return printJSON(a, doc);
}

Result<void> printTask(const app& a, const tasks::Snapshot& snap, bool asJSON,
                       std::string_view prefix) {
  if (asJSON) return printJSON(a, snap.Raw);
  std::string line;
  if (!prefix.empty()) line = fmt::format("{}: ", prefix);
  term::paint(line, a.screen.out, term::sgr::accent, fmt::format("#{}", snap.Task.Number));
  line += fmt::format(" {}\n", text::visible(snap.Task.Title));
  a.out(line);
  return {};
}

std::string taskLine(std::string_view label, std::string_view suffix, const api::Task& task,
                     term::Colours colours) {
  std::string line;
  if (!label.empty()) line = fmt::format("{}: ", label);
  term::paint(line, colours, term::sgr::accent, fmt::format("#{}", task.Number));
  line += fmt::format(" {}", text::visible(task.Title));
  if (task.Parent) line += fmt::format(" (under #{})", task.Parent->Number);
  line += suffix;
  return line;
}

}  // namespace qel::cli
