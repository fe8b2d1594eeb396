#pragma once
// The stand-in service's data: users, workspaces with members and roles, tokens with scopes,
// tasks, tags, categories and priority labels, plus the test controls that bend its answers.
// Everything lives in one State, guarded by the Server's one mutex.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qel::devserver {

enum class Role { admin, member, viewer };
std::string_view roleName(Role r);

inline constexpr std::string_view kRead = "tasks:read";
inline constexpr std::string_view kWrite = "tasks:write";

struct User {
  std::string id;
  std::string email;
  std::string name;
};

struct Member {
  std::string userId;
  Role role = Role::member;
};

struct PriorityLabel {
  int64_t rank = 0;
  std::string label;
  std::optional<std::string> color;
};

struct Workspace {
  std::string id;
  std::string slug;
  std::string name;
  std::string kind = "team";
  // The user whose inbox this is; empty for a shared workspace.
  std::string personalFor;
  std::vector<Member> members;
  std::vector<PriorityLabel> priorityLabels;
};

struct Token {
  std::string value;
  std::string userId;
  std::vector<std::string> scopes;
};

struct Tag {
  std::string id;
  std::string workspaceId;
  std::string name;
  std::optional<std::string> color;
};

struct Category {
  std::string id;
  std::string workspaceId;
  std::string name;
  std::optional<std::string> parentId;
  int64_t position = 0;
};

struct Link {
  std::string id;
  std::string url;
  std::string title;
  std::string kind = "web";
};

struct Task {
  std::string id;
  int64_t number = 0;
  std::string workspaceId;
  std::optional<std::string> parentId;
  std::string title;
  std::string status = "open";
  std::optional<std::string> dueOn;
  std::optional<std::string> dueTime;
  std::optional<std::string> startOn;
  std::optional<int64_t> priorityRank;
  std::optional<std::string> assigneeId;
  std::optional<std::string> categoryId;
  std::optional<std::string> completedAt;
  std::optional<std::string> deletedAt;
  // The task whose trashing took this subtask along; restoring that task brings it back.
  std::optional<std::string> trashedWith;
  int64_t lockVersion = 1;
  std::optional<std::string> description;
  bool upForGrabs = false;
  bool recurring = false;
  int64_t checklistDone = 0;
  int64_t checklistTotal = 0;
  std::vector<std::string> tagIds;
  std::vector<Link> links;
  std::string createdAt;
  std::string updatedAt;
};

// What a fixture says about a new task; names are resolved when it is added.
struct NewTask {
  std::string workspace;  // id or slug
  std::string title;
  std::string status = "open";
  std::string parent;  // id or "#number"; empty: top level
  std::optional<std::string> dueOn;
  std::optional<std::string> dueTime;
  std::optional<std::string> startOn;
  std::optional<std::string> description;
  std::optional<int64_t> priority;
  std::vector<std::string> tags;  // names in the workspace, created when missing
  std::string assignee;           // a user's email or id
  std::string category;           // a category id
  bool upForGrabs = false;
  bool recurring = false;
  bool trashed = false;  // in the trash, with the subtasks added under it afterwards
  int64_t checklistDone = 0;
  int64_t checklistTotal = 0;
  std::vector<Link> links;
};

// A task wanted with only its workspace and title; the rest keeps the defaults above.
inline NewTask newTask(std::string workspace, std::string title) {
  NewTask t;
  t.workspace = std::move(workspace);
  t.title = std::move(title);
  return t;
}

struct Created {
  std::string id;
  int64_t number = 0;
};

// The view filters a view applies and names in meta.filters, as spelled there ("status[]" or
// "status"). A filter missing from the list is ignored by that view.
using ViewFilters = std::vector<std::string>;

class State {
 public:
  State();

  // --- fixtures; a reference to something missing is a bug in the test and aborts.
  std::string addUser(std::string email, std::string name = "");
  std::string addWorkspace(std::string slug, std::string name, std::string kind = "team",
                           std::string personalFor = "");
  void addMember(std::string_view workspace, std::string_view userId, Role role);
  // An empty value makes a random token.
  std::string addToken(std::string_view userId,
                       std::vector<std::string> scopes = {std::string(kRead), std::string(kWrite)},
                       std::string value = "");
  std::string addTag(std::string_view workspace, std::string name,
                     std::optional<std::string> color = std::nullopt);
  std::string addCategory(std::string_view workspace, std::string name,
                          std::optional<std::string> parentId = std::nullopt);
  Created addTask(const NewTask& wanted);
  // "YYYY-MM-DD"; until it is set, today is the real date (UTC).
  void setToday(std::string_view date);

  // --- lookups; nullptr when missing.
  User* user(std::string_view id);
  User* userByEmail(std::string_view email);
  Workspace* workspace(std::string_view id);
  Workspace* workspaceBySlug(std::string_view slug);
  Workspace* workspaceByIdOrSlug(std::string_view key);
  const Token* token(std::string_view value) const;
  std::optional<Role> role(const Workspace& ws, std::string_view userId) const;
  Task* task(std::string_view id);
  // "#12", "12" or an id (any case).
  Task* taskByRef(std::string_view ref);
  std::vector<Task*> children(std::string_view parentId);
  Tag* tag(std::string_view id);
  Tag* tagByName(std::string_view workspaceId, std::string_view name);
  std::vector<Tag*> tagsOf(std::string_view workspaceId);
  Category* category(std::string_view id);
  std::vector<Category*> categoriesOf(std::string_view workspaceId);
  // The user's inbox: the first workspace that is personal for them and that they belong to.
  Workspace* inboxOf(std::string_view userId);

  // --- changes the routes make.
  std::string newId();
  Tag& createTag(std::string_view workspaceId, std::string name, std::optional<std::string> color);
  void deleteTag(std::string_view id);
  Category& createCategory(std::string_view workspaceId, std::string name,
                           std::optional<std::string> parentId);
  void deleteCategory(std::string_view id);
  // Marks a task as changed: a new lock version and update time.
  void touch(Task& t);
  int64_t depth(const Category& c);

  // --- time.
  std::chrono::sys_days today() const;
  std::string todayText() const;
  // A time stamp; derived from the fixed today when one is set, so answers stay the same.
  std::string now() const;

  // --- data, in insertion order (the service's order).
  std::deque<User> users;
  std::deque<Workspace> workspaces;
  std::deque<Token> tokens;
  std::deque<Task> tasks;
  std::deque<Tag> tags;
  std::deque<Category> categories;
  std::string baseURL;  // for the "url" member of tasks

  // --- test controls.
  struct ForcedConflict {
    int remaining = 0;
    bool reportVersion = true;
  };
  std::map<std::string, ForcedConflict> forcedConflicts;  // by task id
  struct ReadHook {
    std::string taskId;
    std::function<void(Task&)> change;
  };
  std::vector<ReadHook> readHooks;
  std::map<std::string, ViewFilters, std::less<>> viewFilters;

 private:
  std::optional<std::chrono::sys_days> fixedToday_;
  int64_t nextNumber_ = 1;
  std::mt19937_64 ids_;
};

// Dates as the service writes them.
std::optional<std::chrono::sys_days> parseDate(std::string_view s);
std::string formatDate(std::chrono::sys_days d);
// "9:05" or "09:05" -> "09:05"; nullopt when it is no time of day.
std::optional<std::string> parseClock(std::string_view s);
// Lower-cased for comparisons that ignore case (Unicode letters included).
std::string fold(std::string_view s);
bool sameFolded(std::string_view a, std::string_view b);
std::string trimmed(std::string_view s);

}  // namespace qel::devserver
