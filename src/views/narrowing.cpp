#include "views/narrowing.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "views/halves.hpp"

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

// After this many tasks a stretch of a list makes room for its rows at their average size so
// far, up to one row per this many bytes: grown by doubling, the rows of a long list touched
// twice their memory, page by page.
constexpr std::size_t kSizedAfter = 64;
constexpr std::size_t kFewestBytes = 64;

}  // namespace

Result<void> narrowing::read(const json::Value& item, Output out, KeptTasks& into,
                             bool reads) const {
  // Unnarrowed JSON keeps nothing of a task: it is only judged, and read only for its error.
  if (out == Output::json && none() && (reads || api::readsAsTask(item))) return {};
  api::Task t;
  // JSON keeps the task's text: only what it is narrowed by is read.
  const auto what = out == Output::json ? api::Listed::narrowing : api::Listed::row;
  if (auto r = api::readListed(item, t, what, reads); !r) {
    return fail(errorf("unexpected task list: {}", r.error()));
  }
  if (!keep(t)) return {};
  // For JSON only a narrowed list keeps texts: unnarrowed, the data is the document.
  if (out == Output::text) {
    into.tasks.push_back(api::row(t, into.texts));
  } else if (into.copied) {
    into.copied->add(item);
  }
  return {};
}

void KeptTasks::sizeAfter(std::size_t count, std::size_t done, std::size_t all) {
  if (count != kSizedAfter || done == 0) return;
  const std::size_t rows = all / done * count + all % done * count / done;
  io::reserveLarge(tasks, std::min(rows + rows / 16, all / kFewestBytes));
}

// Reads from item on while items start before stop (null: to the end of the list, which is
// at end): room for the rows is made up to end, so that a second half's join the first's in
// place.
Result<void> narrowing::readFrom(json::Cursor& c, json::Value& item, const char* stop,
                                 const char* end, Output out, KeptTasks& into) const {
  const char* from = item.begin();
  std::size_t count = 0;
  do {
    if (stop != nullptr && item.begin() >= stop) return {};
    QEL_CHECK(read(item, out, into));
    if (out == Output::text) {
      const std::string_view raw = item.raw();
      into.sizeAfter(++count, static_cast<std::size_t>(raw.data() + raw.size() - from),
                     static_cast<std::size_t>(end - from));
    }
  } while (c.nextItem(item));
  return {};
}

Result<KeptTasks> narrowing::rows(const json::Value& data, Output out) const {
  KeptTasks k;
  if (data.isNull()) return k;
  if (data.kind() == json::Value::Kind::Array) return kept(data, out);
  auto items = data.items();  // not a list: its error
  return fail(errorf("unexpected task list: {}", items.error()));
}

// Text keeps rows. For JSON only the kept texts are wanted: narrowed, they are also copied
// into the array to print while they are read, each half on its own, and the body is not
// needed afterwards. The second half joins the first at the end.
Result<KeptTasks> narrowing::kept(const json::Value& data, Output out) const {
  KeptTasks k, second;
  const std::string_view whole = data.raw();
  if (out == Output::json && !none()) {
    // Room for all of it, which costs only address space until written: neither half is
    // copied as it grows, and the second joins the first in place.
    k.copied.emplace().reserve(whole.size());
    second.copied.emplace().reserve(whole.size());
  }
  const char* end = whole.data() + whole.size();
  QEL_CHECK(inHalves(
      data, k, second,
      [this, end, out](json::Cursor& c, json::Value& item, const char* stop, KeptTasks& into) {
        return readFrom(c, item, stop, end, out, into);
      }));
  k.join(std::move(second));
  return k;
}

void KeptTasks::join(KeptTasks&& later) {
  if (copied && later.copied) copied->join(std::move(*later.copied));
  tasks.insert(tasks.end(), later.tasks.begin(), later.tasks.end());
  texts.adopt(std::move(later.texts));
}

bool KeptTasks::empty() const {
  return tasks.empty() && (!copied || copied->empty());
}

Result<json::Checked> KeptTasks::array() {
  if (copied) return copied->take();
  return json::check("[]");
}

}  // namespace qel::views
