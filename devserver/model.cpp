/*
 * Holds the records of the service in memory and finds them by scanning its lists from the front.
 * The add methods build fixtures: they check what they are given and abort on a name that is taken
 * or missing, then store the record, for tags and categories through the create methods. Lookups
 * return a pointer into the stored lists, or null. Ids come from one seeded generator and times
 * from now(), which setToday can pin, so the order of calls decides which ids come out.
 */
#include "devserver/model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale>

namespace qel::devserver {

namespace {

// A fixture that names something missing is a bug in the test itself.
[[noreturn]] void fixtureBug(const std::string& what) {
  // Not returning is what lets callers dereference a looked-up pointer right after their null
  // check.
  std::fprintf(stderr, "devserver fixture: %s\n", what.c_str());
  std::abort();
}

// Takes ASCII digits only and refuses an empty string, so the callers can pass the text to atoi.
bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The facet is looked up once and shared by later calls; null means that the locale could not be
// created.
const std::ctype<wchar_t>* wideCtype() {
  static const std::ctype<wchar_t>* facet = []() -> const std::ctype<wchar_t>* {
    try {
      // The facet belongs to the locale, so the locale is static as well; a local one would leave
      // the returned pointer dangling.
      static const std::locale loc("C.UTF-8");
      return &std::use_facet<std::ctype<wchar_t>>(loc);
    } catch (const std::exception&) {
      return nullptr;  // ASCII folding only
    }
  }();
  return facet;
}

// Writes one code point in one to four bytes, six bits in each byte after the first. U+00E9 takes
// the second branch: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29 give A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string_view roleName(Role r) {
  switch (r) {
    case Role::admin:
      return "admin";
    case Role::member:
      return "member";
    case Role::viewer:
      return "viewer";
  }
  // Reached when the value matches none of the cases above.
  return "member";
}

// Lowers each code point on its own, for comparing and not for display. Malformed bytes are copied
// unchanged, so any input gives a result.
std::string fold(std::string_view s) {
  const auto* ct = wideCtype();
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t c = b;
    std::size_t len = 1;
    if (b >= 0xF0) {
      len = 4;
      c = b & 0x07;
    } else if (b >= 0xE0) {
      len = 3;
      c = b & 0x0F;
    } else if (b >= 0xC0) {
      len = 2;
      c = b & 0x1F;
    }
    // The sequence must fit in what is left of s; the loop tests this before it reads a further
    // byte, so it cannot run past the end.
    bool valid = i + len <= s.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) valid = false;
      // Each further byte adds six bits: for C3 A9, c starts at 3 and becomes 3 << 6 | 0x29, which
      // is 0xE9.
      c = (c << 6) | (cb & 0x3F);
    }
    // The second test catches a stray continuation byte (80 to BF), which kept len 1 and so passed
    // as valid. Only one byte is skipped, so the bytes after a broken start are tried afresh.
    if (b >= 0x80 && (!valid || b < 0xC0)) {
      out += static_cast<char>(b);  // not UTF-8: compare the byte as it is
      ++i;
      continue;
    }
    if (ct != nullptr) {
      c = static_cast<char32_t>(ct->tolower(static_cast<wchar_t>(c)));
    } else if (c >= 'A' && c <= 'Z') {
      c = c - 'A' + 'a';
    }
    appendUtf8(out, c);
    i += len;
  }
  return out;
}

bool sameFolded(std::string_view a, std::string_view b) {
  return fold(a) == fold(b);
}

// Strips ASCII whitespace at both ends and returns a copy, which does not depend on the lifetime
// of s.
std::string trimmed(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Accepts exactly ten characters in the form 2026-03-01; shorter forms such as 2026-3-1 are
// refused.
std::optional<std::chrono::sys_days> parseDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!isDigits(s.substr(0, 4)) || !isDigits(s.substr(5, 2)) || !isDigits(s.substr(8, 2))) {
    return std::nullopt;
  }
  // The pieces are copied because atoi needs a terminating null, which a view does not have at its
  // end.
  int y = std::atoi(std::string(s.substr(0, 4)).c_str());
  unsigned m = static_cast<unsigned>(std::atoi(std::string(s.substr(5, 2)).c_str()));
  unsigned d = static_cast<unsigned>(std::atoi(std::string(s.substr(8, 2)).c_str()));
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  // Digits alone do not make a date: 2026-02-30 gets this far and is refused here.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days{ymd};
}

std::string formatDate(std::chrono::sys_days d) {
  std::chrono::year_month_day ymd{d};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

// Normalises a time to HH:MM: "9:30" becomes "09:30", while "9:3", "24:00" and "09:30:00" give
// nothing.
std::optional<std::string> parseClock(std::string_view s) {
  auto colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2) return std::nullopt;
  auto hh = s.substr(0, colon);
  auto mm = s.substr(colon + 1);
  if (!isDigits(hh) || mm.size() != 2 || !isDigits(mm)) return std::nullopt;
  int h = std::atoi(std::string(hh).c_str());
  int m = std::atoi(std::string(mm).c_str());
  if (h > 23 || m > 59) return std::nullopt;
  return fmt::format("{:02}:{:02}", h, m);
}

// The seed is a constant, so the same calls in the same order give the same ids. The table names
// the query keys that go with each view.
State::State() : ids_(0x71e1de5e7e12ULL) {
  viewFilters = {
      {"today", {"workspace_id", "status[]"}},
      {"upcoming", {"workspace_id"}},
      {"inbox", {}},
      {"list", {"workspace_id", "status[]", "tag[]", "q", "priority_rank[]", "due_from", "due_to"}},
      {"trash", {"workspace_id", "status", "tag"}},
  };
}

std::string State::newId() {
  // Deterministic ids in the form of random (version 4) UUIDs.
  uint64_t a = ids_();
  uint64_t b = ids_();
  // The literal 4 is the version digit. Masking to 14 bits and setting 0x8000 makes the fourth
  // group run from 8000 to bfff, the variant bits of such a UUID.
  return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", a >> 32, (a >> 16) & 0xFFFF,
                     a & 0x0FFF, 0x8000 | ((b >> 48) & 0x3FFF), b & 0xFFFFFFFFFFFFULL);
}

std::string State::addUser(std::string email, std::string name) {
  if (name.empty()) name = email.substr(0, email.find('@'));
  users.push_back(User{newId(), std::move(email), std::move(name)});
  return users.back().id;
}

std::string State::addWorkspace(std::string slug, std::string name, std::string kind,
                                std::string personalFor) {
  if (workspaceBySlug(slug) != nullptr) fixtureBug("workspace slug taken: " + slug);
  Workspace ws;
  ws.id = newId();
  ws.slug = std::move(slug);
  ws.name = std::move(name);
  ws.kind = std::move(kind);
  ws.personalFor = std::move(personalFor);
  ws.priorityLabels = {{0, "Urgent", "#d73a4a"},
                       {1, "High", "#fb8c00"},
                       {2, "Normal", "#1e88e5"},
                       {3, "Low", std::nullopt}};
  // The owner becomes an admin member at once; inboxOf needs both personalFor and the membership
  // to find this workspace.
  if (!ws.personalFor.empty()) {
    if (user(ws.personalFor) == nullptr) fixtureBug("no user " + ws.personalFor);
    ws.members.push_back(Member{ws.personalFor, Role::admin});
  }
  workspaces.push_back(std::move(ws));
  return workspaces.back().id;
}

void State::addMember(std::string_view workspace, std::string_view userId, Role role) {
  auto* ws = workspaceByIdOrSlug(workspace);
  if (ws == nullptr) fixtureBug("no workspace " + std::string(workspace));
  if (user(userId) == nullptr) fixtureBug("no user " + std::string(userId));
  // An existing member gets the new role in place, so a user has one entry and role() cannot meet
  // an older one first.
  for (auto& m : ws->members) {
    if (m.userId == userId) {
      m.role = role;
      return;
    }
  }
  ws->members.push_back(Member{std::string(userId), role});
}

std::string State::addToken(std::string_view userId, std::vector<std::string> scopes,
                            std::string value) {
  if (user(userId) == nullptr) fixtureBug("no user " + std::string(userId));
  // An empty value asks for a random one: the prefix and 32 hex digits. It does not draw on ids_,
  // so the ids that follow are not shifted.
  if (value.empty()) {
    std::random_device rd;
    value = "qel_dev_";
    for (int i = 0; i < 4; ++i) value += fmt::format("{:08x}", rd());
  }
  tokens.push_back(Token{std::move(value), std::string(userId), std::move(scopes)});
  return tokens.back().value;
}

std::string State::addTag(std::string_view workspace, std::string name,
                          std::optional<std::string> color) {
  auto* ws = workspaceByIdOrSlug(workspace);
  if (ws == nullptr) fixtureBug("no workspace " + std::string(workspace));
  // tagByName ignores case, so adding "Docs" where "docs" exists in the same workspace aborts.
  if (tagByName(ws->id, name) != nullptr) fixtureBug("tag exists: " + name);
  return createTag(ws->id, std::move(name), std::move(color)).id;
}

std::string State::addCategory(std::string_view workspace, std::string name,
                               std::optional<std::string> parentId) {
  auto* ws = workspaceByIdOrSlug(workspace);
  if (ws == nullptr) fixtureBug("no workspace " + std::string(workspace));
  if (parentId && category(*parentId) == nullptr) fixtureBug("no category " + *parentId);
  return createCategory(ws->id, std::move(name), std::move(parentId)).id;
}

// Builds the whole task before storing it, and returns copies of its id and number rather than a
// pointer. The parent can be a number or an id, the category must be an id, and whatever cannot be
// found aborts, except for a tag.
Created State::addTask(const NewTask& wanted) {
  auto* ws = workspaceByIdOrSlug(wanted.workspace);
  if (ws == nullptr) fixtureBug("no workspace " + wanted.workspace);
  Task t;
  t.id = newId();
  // One counter serves all workspaces, so a number names one task without its workspace.
  t.number = nextNumber_++;
  t.workspaceId = ws->id;
  if (!wanted.parent.empty()) {
    auto* p = taskByRef(wanted.parent);
    if (p == nullptr) fixtureBug("no parent task " + wanted.parent);
    t.parentId = p->id;
    // A child of a trashed parent starts in the trash too, with the parent's deletion time and a
    // note of whom it went with.
    if (p->deletedAt) {
      t.deletedAt = p->deletedAt;
      t.trashedWith = p->id;
    }
  }
  t.title = wanted.title;
  t.status = wanted.status;
  t.dueOn = wanted.dueOn;
  t.dueTime = wanted.dueTime;
  t.startOn = wanted.startOn;
  t.description = wanted.description;
  t.priorityRank = wanted.priority;
  for (const auto& name : wanted.tags) {
    auto* tg = tagByName(ws->id, name);
    // A tag name not yet known in the workspace is created here, without a colour.
    t.tagIds.push_back(tg != nullptr ? tg->id : createTag(ws->id, name, std::nullopt).id);
  }
  if (!wanted.assignee.empty()) {
    // The assignee is tried as an email first and as a user id second.
    auto* u = userByEmail(wanted.assignee);
    if (u == nullptr) u = user(wanted.assignee);
    if (u == nullptr) fixtureBug("no user " + wanted.assignee);
    t.assigneeId = u->id;
  }
  if (!wanted.category.empty()) {
    if (category(wanted.category) == nullptr) fixtureBug("no category " + wanted.category);
    t.categoryId = wanted.category;
  }
  t.upForGrabs = wanted.upForGrabs;
  t.recurring = wanted.recurring;
  t.checklistDone = wanted.checklistDone;
  t.checklistTotal = wanted.checklistTotal;
  t.links = wanted.links;
  for (auto& l : t.links) {
    if (l.id.empty()) l.id = newId();
  }
  t.createdAt = now();
  // Copied from createdAt rather than read from the clock again, so a new task's times agree even
  // when a second passes in between.
  t.updatedAt = t.createdAt;
  if (t.status == "done") t.completedAt = t.createdAt;
  if (wanted.trashed) t.deletedAt = t.createdAt;
  tasks.push_back(std::move(t));
  return Created{tasks.back().id, tasks.back().number};
}

// Pins now() as well as today(): after "2026-03-01" each timestamp reads 2026-03-01T12:00:00Z,
// until another date is set.
void State::setToday(std::string_view date) {
  auto d = parseDate(date);
  if (!d) fixtureBug("not a date: " + std::string(date));
  fixedToday_ = *d;
}

User* State::user(std::string_view id) {
  for (auto& u : users) {
    if (u.id == id) return &u;
  }
  return nullptr;
}

User* State::userByEmail(std::string_view email) {
  for (auto& u : users) {
    if (sameFolded(u.email, email)) return &u;
  }
  return nullptr;
}

Workspace* State::workspace(std::string_view id) {
  for (auto& w : workspaces) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

Workspace* State::workspaceBySlug(std::string_view slug) {
  for (auto& w : workspaces) {
    if (w.slug == slug) return &w;
  }
  return nullptr;
}

// An id wins over a slug with the same text.
Workspace* State::workspaceByIdOrSlug(std::string_view key) {
  auto* w = workspace(key);
  return w != nullptr ? w : workspaceBySlug(key);
}

const Token* State::token(std::string_view value) const {
  for (const auto& t : tokens) {
    if (t.value == value) return &t;
  }
  return nullptr;
}

// No value means that the user is not a member, which the access checks turn into a 404.
std::optional<Role> State::role(const Workspace& ws, std::string_view userId) const {
  for (const auto& m : ws.members) {
    if (m.userId == userId) return m.role;
  }
  return std::nullopt;
}

// Ids of tasks match in either case, unlike those of users, workspaces, tags and categories.
Task* State::task(std::string_view id) {
  for (auto& t : tasks) {
    if (sameFolded(t.id, id)) return &t;
  }
  return nullptr;
}

// Reads "#12" and "12" as a number and other text as an id. A number that no task has gives null
// at once, without a try as an id.
Task* State::taskByRef(std::string_view ref) {
  std::string_view digits = ref;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // At most 17 digits are converted, which fits in int64_t; a longer run of digits without "#" is
  // looked up as an id.
  if (isDigits(digits) && digits.size() < 18) {
    int64_t n = std::atoll(std::string(digits).c_str());
    for (auto& t : tasks) {
      if (t.number == n) return &t;
    }
    return nullptr;
  }
  if (ref.empty() || ref.front() == '#') return nullptr;
  return task(ref);
}

// Returns direct children only, with trashed ones included.
std::vector<Task*> State::children(std::string_view parentId) {
  std::vector<Task*> out;
  for (auto& t : tasks) {
    if (t.parentId && *t.parentId == parentId) out.push_back(&t);
  }
  return out;
}

Tag* State::tag(std::string_view id) {
  for (auto& t : tags) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

Tag* State::tagByName(std::string_view workspaceId, std::string_view name) {
  // The wanted name is trimmed and folded once, before the scan, so " Docs " finds "docs".
  auto want = fold(trimmed(name));
  for (auto& t : tags) {
    if (t.workspaceId == workspaceId && fold(t.name) == want) return &t;
  }
  return nullptr;
}

std::vector<Tag*> State::tagsOf(std::string_view workspaceId) {
  std::vector<Tag*> out;
  for (auto& t : tags) {
    if (t.workspaceId == workspaceId) out.push_back(&t);
  }
  return out;
}

Category* State::category(std::string_view id) {
  for (auto& c : categories) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::vector<Category*> State::categoriesOf(std::string_view workspaceId) {
  std::vector<Category*> out;
  for (auto& c : categories) {
    if (c.workspaceId == workspaceId) out.push_back(&c);
  }
  return out;
}

Workspace* State::inboxOf(std::string_view userId) {
  for (auto& w : workspaces) {
    // The role test matters for an empty userId too, since that equals personalFor of a shared
    // workspace.
    if (w.personalFor == userId && role(w, userId)) return &w;
  }
  return nullptr;
}

// Does not look for a tag of the same name; addTag and addTask do so before they call it.
Tag& State::createTag(std::string_view workspaceId, std::string name,
                      std::optional<std::string> color) {
  tags.push_back(Tag{newId(), std::string(workspaceId), std::move(name), std::move(color)});
  return tags.back();
}

// Takes the tag off the tasks before removing it, so no task keeps its id. Tasks that had it are
// touched, so a client holding their old version gets a conflict from checkLock.
void State::deleteTag(std::string_view id) {
  for (auto& t : tasks) {
    auto it = std::find(t.tagIds.begin(), t.tagIds.end(), id);
    if (it != t.tagIds.end()) {
      t.tagIds.erase(it);
      touch(t);
    }
  }
  std::erase_if(tags, [&](const Tag& t) { return t.id == id; });
}

Category& State::createCategory(std::string_view workspaceId, std::string name,
                                std::optional<std::string> parentId) {
  // Places the category after its siblings: with two already under the same parent it gets 3.
  // Top-level categories count as siblings, as two empty parent ids compare equal.
  int64_t position = 1;
  for (const auto& c : categories) {
    if (c.workspaceId == workspaceId && c.parentId == parentId) ++position;
  }
  categories.push_back(
      Category{newId(), std::string(workspaceId), std::move(name), std::move(parentId), position});
  return categories.back();
}

// Tasks in the category stay, but lose it and are touched, as in deleteTag.
void State::deleteCategory(std::string_view id) {
  for (auto& t : tasks) {
    if (t.categoryId && *t.categoryId == id) {
      t.categoryId.reset();
      touch(t);
    }
  }
  std::erase_if(categories, [&](const Category& c) { return c.id == id; });
}

// Raises the version that checkLock compares, so writes based on the earlier one are refused.
void State::touch(Task& t) {
  ++t.lockVersion;
  t.updatedAt = now();
}

// Counts the category itself, so a top-level one has depth 1 and one two levels below it has 3.
// The limit of 16 ends the walk even if the parents form a loop, and an id with no category ends
// it early.
int64_t State::depth(const Category& c) {
  int64_t d = 1;
  const Category* cur = &c;
  while (cur->parentId && d < 16) {
    cur = category(*cur->parentId);
    if (cur == nullptr) break;
    ++d;
  }
  return d;
}

std::chrono::sys_days State::today() const {
  if (fixedToday_) return *fixedToday_;
  // The clock counts in UTC, so the day changes at midnight UTC and not at local midnight.
  return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
}

std::string State::todayText() const {
  return formatDate(today());
}

std::string State::now() const {
  if (fixedToday_) return formatDate(*fixedToday_) + "T12:00:00Z";
  auto t = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto day = std::chrono::floor<std::chrono::days>(t);
  // What is left after the whole days is the time since midnight: 3661 seconds give 01:01:01.
  std::chrono::hh_mm_ss hms{t - day};
  return fmt::format("{}T{:02}:{:02}:{:02}Z", formatDate(day), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

}  // namespace qel::devserver
