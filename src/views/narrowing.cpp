#include "views/narrowing.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "views/halves.hpp"
#include "views/marshal.hpp"

namespace qel::views {

const std::string& rowWorkspace(const api::Task& t) {
  return t.Workspace ? t.Workspace->ID : t.WorkspaceID;
}

bool narrowing::none() const {
  return workspace.empty() && statuses.empty() && tags.empty();
}

bool narrowing::keep(const api::Task& t) const {
  if (!workspace.empty() && rowWorkspace(t) != workspace) return false;
  if (!statuses.empty() && std::find(statuses.begin(), statuses.end(), t.Status) == statuses.end())
    return false;
  if (!tags.empty()) {
    return std::any_of(t.Tags.begin(), t.Tags.end(), [&](const api::Tag& tag) {
      return std::any_of(tags.begin(), tags.end(),
                         [&](const std::string& want) { return text::equalFold(tag.Name, want); });
    });
  }
  return true;
}

Result<KeptTasks> narrowing::rows(std::string_view data, Output out) const {
  auto root = json::parse(data);
  if (!root) return fail(errorf("unexpected task list: {}", root.error()));
  return rows(*root, out);
}

Result<KeptTasks> narrowing::rows(const json::Checked& data, Output out) const {
  auto root = json::parse(data);
  if (!root) return fail(errorf("unexpected task list: {}", root.error()));
  return rows(*root, out);
}

namespace {

// Decodes the elements of a task list from item on, while they start before stop (null: to
// the end), handing each task and its value (read, so its end is known) to take.
template <class Take>
Result<void> eachTask(json::Cursor& c, json::Value& item, const char* stop, Take take) {
  api::Task t;
  do {
    if (stop != nullptr && item.begin() >= stop) return {};
    t = api::Task{};
    if (auto r = api::read(item, t); !r) return fail(errorf("unexpected task list: {}", r.error()));
    take(t, item);
  } while (c.nextItem(item));
  return {};
}

// After this many tasks a stretch of a list makes room for its rows at their average size so
// far, up to one row per this many bytes: grown by doubling, the rows of a long list touched
// twice their memory, page by page.
constexpr std::size_t kSizedAfter = 64;
constexpr std::size_t kFewestBytes = 64;

}  // namespace

// For JSON: the text of the tasks that pass the narrowing; unnarrowed, the data is the
// document and no text is kept.
Result<void> narrowing::keptText(json::Cursor& c, json::Value& item, const char* stop,
                                 KeptTasks& out) const {
  return eachTask(c, item, stop, [&](const api::Task& t, const json::Value& v) {
    if (out.indented && keep(t)) {
      out.raw.push_back(v);
      out.indented->add(v);
    }
  });
}

// For text: the rows of the kept tasks, their texts copied into out.texts. end is the end of
// the list: room is made up to it, so that the second half's rows join the first's in place.
Result<void> narrowing::keptRow(json::Cursor& c, json::Value& item, const char* stop,
                                const char* end, KeptTasks& out) const {
  const char* from = item.begin();
  std::size_t count = 0;
  return eachTask(c, item, stop, [&](const api::Task& t, const json::Value& v) {
    if (keep(t)) out.tasks.push_back(api::row(t, out.texts));
    if (++count == kSizedAfter) {
      const std::string_view raw = v.raw();
      const auto done = static_cast<std::size_t>(raw.data() + raw.size() - from);
      const auto all = static_cast<std::size_t>(end - from);
      const std::size_t rows = all / done * count + all % done * count / done;
      out.tasks.reserve(std::min(rows + rows / 16, all / kFewestBytes));
    }
  });
}

Result<KeptTasks> narrowing::rows(const json::Value& data, Output out) const {
  KeptTasks k;
  if (data.isNull()) return k;
  if (data.kind() == json::Value::Kind::Array) {
    return out == Output::json ? keptTexts(data) : keptRows(data);
  }
  auto items = data.items();  // not a list: its error
  return fail(errorf("unexpected task list: {}", items.error()));
}

// For JSON only the kept texts are wanted. Narrowed, they are also laid out as the array to
// print while they are read, each half on its own; the body is not needed afterwards.
Result<KeptTasks> narrowing::keptTexts(const json::Value& data) const {
  KeptTasks k, second;
  if (!none()) {
    // Room for all of it laid out, which costs only address space until written: neither
    // half is copied as it grows, and the second joins the first in place.
    const std::size_t size = data.raw().size();
    k.indented.emplace().reserve(size + size / 2);
    second.indented.emplace().reserve(size);
  }
  QEL_CHECK(inHalves(data, k, second,
                     [this](json::Cursor& c, json::Value& item, const char* stop, KeptTasks& out) {
                       return keptText(c, item, stop, out);
                     }));
  k.raw.insert(k.raw.end(), second.raw.begin(), second.raw.end());
  if (k.indented) k.indented->join(std::move(*second.indented));
  return k;
}

// Text keeps rows; those of the second half and their texts join the first's at the end.
Result<KeptTasks> narrowing::keptRows(const json::Value& data) const {
  KeptTasks k, second;
  const std::string_view whole = data.raw();
  const char* end = whole.data() + whole.size();
  QEL_CHECK(inHalves(data, k, second,
                     [this, end](json::Cursor& c, json::Value& item, const char* stop, KeptTasks& out) {
                       return keptRow(c, item, stop, end, out);
                     }));
  k.tasks.insert(k.tasks.end(), second.tasks.begin(), second.tasks.end());
  k.texts.adopt(std::move(second.texts));
  return k;
}

Result<json::Checked> KeptTasks::array() {
  if (indented) return indented->take();
  return marshal(raw);
}

}  // namespace qel::views
