#include "api/records.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/io.hpp"

namespace qel::api {

std::string_view TextStore::keep(std::string_view s) {
  if (s.empty()) return {};
  if (s.size() > left_) {
    // Each block as large as all before it, from 64 KB up to 2 MB: a large view's texts take
    // a few blocks of huge pages rather than hundreds of fresh small ones.
    constexpr std::size_t kFirst = 64 * 1024, kLargest = 2u << 20;
    const std::size_t block = std::clamp(kept_, kFirst, kLargest);
    const std::size_t size = std::max(block, s.size());
    // A large block with room for the huge page its start falls in.
    const std::size_t room = size >= kLargest ? size + kLargest : size;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(room));
    at_ = blocks_.back().get();
    left_ = room;
    kept_ += room;
    if (size >= kLargest) io::preferHugePages(at_, room);
  }
  std::memcpy(at_, s.data(), s.size());
  std::string_view kept(at_, s.size());
  at_ += s.size();
  left_ -= s.size();
  return kept;
}

void TextStore::adopt(TextStore&& other) {
  blocks_.insert(blocks_.end(), std::make_move_iterator(other.blocks_.begin()),
                 std::make_move_iterator(other.blocks_.end()));
  other.blocks_.clear();
  other.at_ = nullptr;
  other.left_ = 0;
  kept_ += std::exchange(other.kept_, 0);
}

TaskRow row(const Task& t) {
  TaskRow r;
  r.ID = t.ID;
  r.Number = t.Number;
  if (t.ParentID) r.ParentID = *t.ParentID;
  if (t.Parent) r.Parent = TaskRow::ParentRef{t.Parent->Number, t.Parent->Title};
  if (t.DueOn) r.DueOn = *t.DueOn;
  if (t.DueTime) r.DueTime = *t.DueTime;
  r.Overdue = t.Overdue;
  if (t.Workspace) r.WorkspaceSlug = t.Workspace->Slug;
  r.Status = t.Status;
  r.Title = t.Title;
  return r;
}

TaskRow row(const Task& t, TextStore& store) {
  TaskRow r = row(t);
  r.ID = store.keep(r.ID);
  r.ParentID = store.keep(r.ParentID);
  if (r.Parent) r.Parent->Title = store.keep(r.Parent->Title);
  if (r.DueOn) r.DueOn = store.keep(*r.DueOn);
  if (r.DueTime) r.DueTime = store.keep(*r.DueTime);
  r.WorkspaceSlug = store.keep(r.WorkspaceSlug);
  r.Status = store.keep(r.Status);
  r.Title = store.keep(r.Title);
  return r;
}

using json::keyIs;

namespace {

// Each record's members, named once: Fields<T>::of(k, f, unknown) gives what f gives for the
// field of T that the member named k reads into, and unknown for a member T does not know. Reading
// a record and judging whether it would read both go through it, so they cannot disagree on a name.
template <class T>
struct Fields;

template <>
struct Fields<Progress> {
  static auto of(std::string_view k, auto&& f, auto unknown) -> decltype(unknown) {
    if (keyIs(k, "done")) return f(&Progress::Done);
    if (keyIs(k, "total")) return f(&Progress::Total);
    return unknown;
  }
};

template <>
struct Fields<TaskRef> {
  static auto of(std::string_view k, auto&& f, auto unknown) -> decltype(unknown) {
    if (keyIs(k, "id")) return f(&TaskRef::ID);
    if (keyIs(k, "number")) return f(&TaskRef::Number);
    if (keyIs(k, "title")) return f(&TaskRef::Title);
    return unknown;
  }
};

template <>
struct Fields<Tag> {
  static auto of(std::string_view k, auto&& f, auto unknown) -> decltype(unknown) {
    if (keyIs(k, "id")) return f(&Tag::ID);
    if (keyIs(k, "name")) return f(&Tag::Name);
    if (keyIs(k, "color")) return f(&Tag::Color);
    return unknown;
  }
};

template <>
struct Fields<Link> {
  static auto of(std::string_view k, auto&& f, auto unknown) -> decltype(unknown) {
    if (keyIs(k, "id")) return f(&Link::ID);
    if (keyIs(k, "url")) return f(&Link::URL);
    if (keyIs(k, "title")) return f(&Link::Title);
    if (keyIs(k, "kind")) return f(&Link::Kind);
    return unknown;
  }
};

template <>
struct Fields<WorkspaceRef> {
  static auto of(std::string_view k, auto&& f, auto unknown) -> decltype(unknown) {
    if (keyIs(k, "id")) return f(&WorkspaceRef::ID);
    if (keyIs(k, "slug")) return f(&WorkspaceRef::Slug);
    if (keyIs(k, "name")) return f(&WorkspaceRef::Name);
    if (keyIs(k, "kind")) return f(&WorkspaceRef::Kind);
    return unknown;
  }
};

// A task has some thirty members and a large view twenty thousand tasks: each name is
// compared only with the fields of its length.
template <>
struct Fields<Task> {
  static auto of(std::string_view k, auto&& f, auto unknown) -> decltype(unknown) {
    switch (k.size()) {
      case 2:
        if (keyIs(k, "id")) return f(&Task::ID);
        break;
      case 4:
        if (keyIs(k, "tags")) return f(&Task::Tags);
        break;
      case 5:
        if (keyIs(k, "title")) return f(&Task::Title);
        if (keyIs(k, "links")) return f(&Task::Links);
        break;
      case 6:
        if (keyIs(k, "number")) return f(&Task::Number);
        if (keyIs(k, "status")) return f(&Task::Status);
        if (keyIs(k, "due_on")) return f(&Task::DueOn);
        if (keyIs(k, "parent")) return f(&Task::Parent);
        break;
      case 7:
        if (keyIs(k, "overdue")) return f(&Task::Overdue);
        break;
      case 8:
        if (keyIs(k, "due_time")) return f(&Task::DueTime);
        if (keyIs(k, "start_on")) return f(&Task::StartOn);
        if (keyIs(k, "subtasks")) return f(&Task::Subtasks);
        break;
      case 9:
        if (keyIs(k, "parent_id")) return f(&Task::ParentID);
        if (keyIs(k, "checklist")) return f(&Task::Checklist);
        if (keyIs(k, "workspace")) return f(&Task::Workspace);
        break;
      case 10:
        if (keyIs(k, "deleted_at")) return f(&Task::DeletedAt);
        break;
      case 11:
        if (keyIs(k, "assignee_id")) return f(&Task::AssigneeID);
        if (keyIs(k, "category_id")) return f(&Task::CategoryID);
        if (keyIs(k, "description")) return f(&Task::Description);
        break;
      case 12:
        if (keyIs(k, "workspace_id")) return f(&Task::WorkspaceID);
        if (keyIs(k, "completed_at")) return f(&Task::CompletedAt);
        if (keyIs(k, "lock_version")) return f(&Task::LockVersion);
        if (keyIs(k, "up_for_grabs")) return f(&Task::UpForGrabs);
        break;
      case 13:
        if (keyIs(k, "priority_rank")) return f(&Task::PriorityRank);
        break;
      case 16:
        if (keyIs(k, "subtask_progress")) return f(&Task::SubtaskProgress);
        break;
      default:
        break;
    }
    return unknown;
  }
};

template <>
struct Fields<Workspace> {
  static auto of(std::string_view k, auto&& f, auto unknown) -> decltype(unknown) {
    if (keyIs(k, "id")) return f(&Workspace::ID);
    if (keyIs(k, "slug")) return f(&Workspace::Slug);
    if (keyIs(k, "name")) return f(&Workspace::Name);
    if (keyIs(k, "role")) return f(&Workspace::Role);
    if (keyIs(k, "kind")) return f(&Workspace::Kind);
    if (keyIs(k, "personal")) return f(&Workspace::Personal);
    return unknown;
  }
};

template <class T>
Result<void> readFields(const json::Value& v, T& out) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    return Fields<T>::of(
        k,
        [&](auto field) {
          using json::read;
          return read(m, out.*field);
        },
        Result<void>{});
  });
}

// Whether reading m into a T would succeed, found without copying anything: the kinds each
// read takes, null everywhere, integers in range, every element and every known member
// alike. The reads' own rules, in the same order; only their errors are left out.
template <class T>
struct Judge;

// Stops a walk at the first value that would not read; never shown.
const ErrorPtr& wouldFail() {
  static const ErrorPtr stop = newError("would not read");
  return stop;
}

template <>
struct Judge<std::string> {
  static bool fits(const json::Value& m) {
    return m.isNull() || m.kind() == json::Value::Kind::String;
  }
};

template <>
struct Judge<std::int64_t> {
  static bool fits(const json::Value& m) { return m.isNull() || m.asInt().has_value(); }
};

template <>
struct Judge<bool> {
  static bool fits(const json::Value& m) { return m.isNull() || m.asBool().has_value(); }
};

template <class T>
struct Judge<std::optional<T>> {
  static bool fits(const json::Value& m) { return m.isNull() || Judge<T>::fits(m); }
};

template <class T>
struct Judge<std::vector<T>> {
  static bool fits(const json::Value& m) {
    if (m.isNull()) return true;
    if (m.kind() != json::Value::Kind::Array) return false;
    return m
        .forEachItem([](std::size_t, const json::Value& item) -> Result<void> {
          if (Judge<T>::fits(item)) return {};
          return fail(wouldFail());
        })
        .has_value();
  }
};

template <class T>
struct Judge {
  static bool fits(const json::Value& m) {
    if (m.isNull()) return true;
    if (m.kind() != json::Value::Kind::Object) return false;
    return m
        .forEachMember([](std::string_view k, const json::Value& v) -> Result<void> {
          const bool ok = Fields<T>::of(
              k,
              [&](auto field) {
                using F = std::remove_cvref_t<decltype(std::declval<T&>().*field)>;
                return Judge<F>::fits(v);
              },
              true);
          if (ok) return {};
          return fail(wouldFail());
        })
        .has_value();
  }
};

// What Judge<T> accepts, as a shape the check judges tokens by: the same kinds, null
// everywhere, and each record's members named through its Fields.
template <class T>
struct ShapeOf;

template <class T>
const json::Shape* memberShape(std::string_view name) {
  return Fields<T>::of(
      name,
      [](auto field) {
        using F = std::remove_cvref_t<decltype(std::declval<T&>().*field)>;
        return &ShapeOf<F>::value;
      },
      &json::kAnything);
}

template <class T>
struct ShapeOf {
  static constexpr json::Shape value{json::Shape::Kind::Object, nullptr, &memberShape<T>};
};

template <>
struct ShapeOf<std::string> {
  static constexpr json::Shape value{json::Shape::Kind::String};
};

template <>
struct ShapeOf<std::int64_t> {
  static constexpr json::Shape value{json::Shape::Kind::Integer};
};

template <>
struct ShapeOf<bool> {
  static constexpr json::Shape value{json::Shape::Kind::Boolean};
};

template <class T>
struct ShapeOf<std::optional<T>> : ShapeOf<T> {};

template <class T>
struct ShapeOf<std::vector<T>> {
  static constexpr json::Shape value{json::Shape::Kind::Array, &ShapeOf<T>::value};
};

// The fields of a task the views narrow it by (workspace, status, tags), and those its row
// shows as well.
template <class F>
bool listed(F Task::*field, Listed what) {
  if constexpr (std::is_same_v<F, std::string>) {
    return field == &Task::WorkspaceID || field == &Task::Status ||
           (what == Listed::row && (field == &Task::ID || field == &Task::Title));
  } else if constexpr (std::is_same_v<F, std::optional<std::string>>) {
    return what == Listed::row &&
           (field == &Task::ParentID || field == &Task::DueOn || field == &Task::DueTime);
  } else if constexpr (std::is_same_v<F, std::int64_t>) {
    return what == Listed::row && field == &Task::Number;
  } else if constexpr (std::is_same_v<F, bool>) {
    return what == Listed::row && field == &Task::Overdue;
  } else if constexpr (std::is_same_v<F, std::optional<TaskRef>>) {
    return what == Listed::row;
  } else {
    return std::is_same_v<F, std::vector<Tag>> || std::is_same_v<F, std::optional<WorkspaceRef>>;
  }
}

}  // namespace

Result<void> read(const json::Value& v, Progress& out) {
  return readFields(v, out);
}

Result<void> read(const json::Value& v, TaskRef& out) {
  return readFields(v, out);
}

Result<void> read(const json::Value& v, Tag& out) {
  return readFields(v, out);
}

Result<void> read(const json::Value& v, Link& out) {
  return readFields(v, out);
}

Result<void> read(const json::Value& v, WorkspaceRef& out) {
  return readFields(v, out);
}

Result<void> read(const json::Value& v, Task& out) {
  return readFields(v, out);
}

Result<void> read(const json::Value& v, Workspace& out) {
  return readFields(v, out);
}

bool readsAsTask(const json::Value& v) {
  return Judge<Task>::fits(v);
}

const json::Shape& taskShape() {
  return ShapeOf<Task>::value;
}

Result<void> readListed(const json::Value& v, Task& out, Listed what, bool reads) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    return Fields<Task>::of(
        k,
        [&](auto field) -> Result<void> {
          using F = std::remove_cvref_t<decltype(out.*field)>;
          using json::read;
          if (listed(field, what)) return read(m, out.*field);
          if (reads || Judge<F>::fits(m)) return {};
          F unread{};
          return read(m, unread);  // the error reading it gives
        },
        Result<void>{});
  });
}

}  // namespace qel::api
