// /api/v1/quick_add and /api/v1/quick_add/preview.
//
// The text is read word by word (words are separated by blanks): "$slug" names the workspace,
// "#name" a tag (created when the workspace lacks it; "#" followed by digits only stays in the
// title, it reads as a task number), "@who" a member ("@me", an email address, or the part of
// one before the "@"), "!p0" to "!p3" a priority, and "today", "tomorrow" or a YYYY-MM-DD date
// the due date. Later words of a kind win. What is left, joined by single blanks, is the title.
// The workspace is the text's, else "workspace_id", else the parent's, else the user's inbox.

#include <fmt/format.h>

#include <algorithm>

#include "devserver/internal.hpp"

namespace qel::devserver {

namespace {

// The words sorted by kind, markers stripped, not yet checked against the stored data. Tags and
// title words accumulate in text order; the optional fields keep the last word of their kind.
struct Parsed {
  std::vector<std::string> title;
  std::optional<std::string> workspaceSlug;
  std::vector<std::string> tags;
  std::optional<std::string> member;
  std::optional<int64_t> priority;
  std::optional<std::string> dueOn;
};

bool allDigits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Cannot refuse anything: a word that fits no pattern becomes a title word. "Buy milk #home !P1
// tomorrow" gives the title words Buy and milk, the tag home, priority 1 and the day after
// st.today().
Parsed parse(State& st, std::string_view text) {
  Parsed p;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    // Only blanks were left at the end of the text. Past this point w has at least one character,
    // which substr(1) below relies on.
    if (j == i) break;
    std::string w(text.substr(i, j - i));
    i = j;
    // A view into w, so the branches copy it out before w goes away.
    auto rest = std::string_view(w).substr(1);
    auto lower = fold(w);
    // The length tests on the markers leave a lone "$", "#" or "@" in the title.
    if (w.size() > 1 && w[0] == '$') {
      p.workspaceSlug = std::string(rest);
    } else if (w.size() > 1 && w[0] == '#' && !allDigits(rest)) {
      p.tags.emplace_back(rest);
    } else if (w.size() > 1 && w[0] == '@') {
      p.member = std::string(rest);
    } else if (lower.size() == 3 && lower[0] == '!' && lower[1] == 'p' && lower[2] >= '0' &&
               lower[2] <= '3') {
      // "!P2" is folded to "!p2", and '2' - '0' gives 2. "!p4" and "!p10" fail the test and stay
      // in the title.
      p.priority = lower[2] - '0';
    } else if (lower == "today") {
      p.dueOn = st.todayText();
    } else if (lower == "tomorrow") {
      p.dueOn = formatDate(st.today() + std::chrono::days{1});
    } else if (parseDate(w)) {
      p.dueOn = w;
    } else {
      p.title.push_back(std::move(w));
    }
  }
  return p;
}

std::string joinWords(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// The workspace and parent the text goes to, checked; shared by quick add and its preview.
struct Target {
  // Borrowed pointers into State. quickAddRoute dereferences ws unchecked after a successful
  // resolve; parent stays null for a top-level task.
  Workspace* ws = nullptr;
  Task* parent = nullptr;
  std::optional<std::string> assigneeId;
};

// Returns nullopt on success, otherwise the reply to send; out may then be half filled. The parent
// is looked up first because it can supply the workspace, its remaining checks wait until the
// workspace is known, and the member comes last because names are searched within that workspace.
Refusal resolve(State& st, const Call& c, const Json& body, const Parsed& p, Target& out) {
  if (auto it = body.find("parent_id"); it != body.end() && !it->is_null()) {
    if (!it->is_string()) return invalid("invalid", "parent_id", "must be a task reference");
    auto ref = it->get<std::string>();
    auto* parent = st.taskByRef(ref);
    // A task in a workspace the user does not belong to gets the same answer as a missing one, so
    // the reply does not reveal that it exists.
    if (parent == nullptr || !isMember(st, *c.user, parent->workspaceId)) {
      return invalid("parent_not_found", "parent_id",
                     fmt::format("no task \"{}\" among yours", ref));
    }
    out.parent = parent;
  }
  // When the text names a workspace, "workspace_id" is not even looked at.
  if (p.workspaceSlug) {
    out.ws = st.workspaceBySlug(*p.workspaceSlug);
    if (out.ws == nullptr || !st.role(*out.ws, c.user->id)) {
      return invalid("unknown_workspace", "text",
                     fmt::format("no workspace \"{}\" among yours", *p.workspaceSlug));
    }
  } else if (auto it = body.find("workspace_id"); it != body.end() && !it->is_null()) {
    if (!it->is_string()) return invalid("invalid", "workspace_id", "must be a workspace id");
    out.ws = st.workspace(it->get<std::string>());
    if (out.ws == nullptr || !st.role(*out.ws, c.user->id)) {
      return invalid("unknown_workspace", "workspace_id",
                     fmt::format("no workspace {} among yours", it->get<std::string>()));
    }
  } else if (out.parent != nullptr) {
    // No role check is needed here: membership of the parent's workspace was established above.
    out.ws = st.workspace(out.parent->workspaceId);
  } else {
    out.ws = st.inboxOf(c.user->id);
    if (out.ws == nullptr) {
      return problem(422, "no_inbox", "No inbox",
                     "you have no personal workspace; name one with $slug or workspace_id");
    }
  }
  if (out.parent != nullptr) {
    const auto* parent = out.parent;
    // Keeps the tree two levels deep: tasks and their subtasks.
    if (parent->parentId) {
      return problem(
          422, "parent_is_subtask", "Invalid parent",
          fmt::format("#{} is a subtask itself; a parent is a top-level task", parent->number));
    }
    if (parent->deletedAt) {
      return problem(422, "parent_in_trash", "Invalid parent",
                     fmt::format("#{} is in the trash", parent->number));
    }
    // Can only differ when the text or "workspace_id" named the workspace; otherwise it was taken
    // from the parent.
    if (parent->workspaceId != out.ws->id) {
      return problem(422, "parent_in_other_workspace", "Invalid parent",
                     fmt::format("#{} is not in {}", parent->number, out.ws->slug));
    }
  }
  if (p.member) {
    User* who = nullptr;
    // "@me" is decided before the search, so it means the caller even if some member's address
    // starts with "me@".
    if (fold(*p.member) == "me") {
      who = c.user;
    } else {
      for (const auto& m : out.ws->members) {
        auto* u = st.user(m.userId);
        if (u == nullptr) continue;
        auto local = u->email.substr(0, u->email.find('@'));
        if (sameFolded(u->email, *p.member) || sameFolded(local, *p.member)) who = u;
      }
    }
    if (who == nullptr || !st.role(*out.ws, who->id)) {
      return invalid("unknown_member", "text",
                     fmt::format("no member \"{}\" in {}", *p.member, out.ws->slug));
    }
    out.assigneeId = who->id;
  }
  return std::nullopt;
}

}  // namespace

// Preview and the real call share parsing and resolving, so both refuse the same bad references.
// They part afterwards: preview returns what was read without storing anything, while the real
// call goes on to the write check and the title check.
Reply quickAddRoute(State& st, const Call& c) {
  bool preview = c.segs.size() == 2 && c.segs[1] == "preview";
  if (c.segs.size() > 2 || (c.segs.size() == 2 && !preview)) return notFound("no such endpoint");
  if (c.method != "POST") return problem(405, "method_not_allowed", "Method not allowed", "");
  // Preview changes nothing, so the read scope is enough for it.
  if (auto r = needScope(c, preview ? kRead : kWrite)) return *r;
  Json body;
  if (auto r = parseBody(c, body)) return *r;
  auto text = body.find("text");
  if (text == body.end() || !text->is_string() || trimmed(text->get<std::string>()).empty()) {
    return invalid("invalid", "text", "must not be blank");
  }
  auto parsed = parse(st, text->get<std::string>());
  Target target;
  if (auto r = resolve(st, c, body, parsed, target)) return *r;
  auto title = joinWords(parsed.title);

  if (preview) {
    // Names as typed rather than ids, since a tag may not exist until the task is really added.
    Json tags = Json::array();
    for (const auto& t : parsed.tags) tags.push_back(t);
    Json data{{"workspace", workspaceJson(st, *target.ws, *c.user)},
              {"title", title},
              {"due_on", parsed.dueOn ? Json(*parsed.dueOn) : Json(nullptr)},
              {"priority_rank", parsed.priority ? Json(*parsed.priority) : Json(nullptr)},
              {"tags", std::move(tags)},
              {"assignee_id", target.assigneeId ? Json(*target.assigneeId) : Json(nullptr)},
              {"parent", target.parent != nullptr ? taskRefJson(*target.parent) : Json(nullptr)}};
    return envelope(data);
  }

  // Has to wait for resolve, because the answer depends on the workspace chosen there.
  if (auto r = canWriteTasks(st, c, *target.ws)) return *r;
  // Text such as "#home tomorrow" passes the blank check above yet leaves no title word. Preview
  // shows the empty title instead of refusing it.
  if (title.empty())
    return invalid("invalid", "text", "leaves no title once dates, tags and names are read");
  NewTask wanted;
  // addTask aborts on references it cannot find, so the workspace, parent and assignee are passed
  // as ids that resolve has already checked.
  wanted.workspace = target.ws->id;
  wanted.title = title;
  wanted.dueOn = parsed.dueOn;
  wanted.priority = parsed.priority;
  wanted.tags = parsed.tags;  // created when missing
  if (target.parent != nullptr) wanted.parent = target.parent->id;
  if (target.assigneeId) wanted.assignee = *target.assigneeId;
  // addTask returns just the id and number, so the stored task is looked up again for the full
  // reply.
  auto created = st.addTask(wanted);
  return envelope(taskJson(st, *st.task(created.id)), nullptr, 201);
}

}  // namespace qel::devserver
