// The demo data of `qel-devserver --demo`: dates are relative to the real today.

#include <fmt/format.h>

#include "devserver/server.hpp"

namespace qel::devserver {

// Fills a state once: a second call on the same state would abort in addWorkspace, as the slugs
// are taken. Users come first because workspaces, memberships and the token refer to their ids.
// Returns the token value for the first user.
std::string seedDemo(State& st) {
  auto day = [&](int offset) { return formatDate(st.today() + std::chrono::days{offset}); };

  auto you = st.addUser("you@example.com", "You");
  auto sam = st.addUser("sam@example.com", "Sam");
  st.addWorkspace("inbox", "Inbox", "personal", you);
  // No owner is passed, so the workspace starts without members and the two calls below add them.
  st.addWorkspace("team", "Team", "team");
  st.addMember("team", you, Role::admin);
  st.addMember("team", sam, Role::member);

  st.addTag("inbox", "home", "#2e7d32");
  st.addTag("inbox", "errand");
  st.addTag("team", "urgent", "#d73a4a");
  st.addTag("team", "docs", "#1e88e5");

  // Parents come before children, since addCategory takes the parent's id and aborts when it does
  // not exist.
  auto projects = st.addCategory("team", "Projects");
  auto website = st.addCategory("team", "Website", projects);
  st.addCategory("team", "Launch", website);
  st.addCategory("team", "Operations");
  auto home = st.addCategory("inbox", "Home");
  st.addCategory("inbox", "Garden", home);

  auto bill = newTask("inbox", "Pay the electricity bill");
  bill.dueOn = day(0);
  bill.priority = 1;
  // Tags go by name and match the ones added above; a name not found would be created without a
  // colour.
  bill.tags = {"home"};
  st.addTask(bill);

  auto notes = newTask("team", "Prepare the release notes");
  notes.dueOn = day(0);
  notes.dueTime = "16:00";
  notes.tags = {"docs"};
  notes.assignee = "you@example.com";
  notes.category = website;
  notes.checklistDone = 1;
  notes.checklistTotal = 3;
  // The empty first field is the link's id, which addTask fills in.
  notes.links = {Link{"", "https://example.com/changelog", "Changelog", "web"}};
  notes.description = "Summarise what changed since the last release, for users first.";
  // The id is kept because the subtasks below name their parent by it.
  auto parent = st.addTask(notes);
  for (auto [title, status] :
       {std::pair{"Collect the merged changes", "done"}, std::pair{"Write the summary", "open"},
        std::pair{"Ask Sam for a review", "open"}}) {
    auto sub = newTask("team", title);
    sub.status = status;
    sub.parent = parent.id;
    st.addTask(sub);
  }

  auto cert = newTask("team", "Renew the TLS certificate");
  // Due yesterday with rank 0, which addWorkspace labels "Urgent".
  cert.dueOn = day(-1);
  cert.priority = 0;
  cert.tags = {"urgent"};
  st.addTask(cert);

  auto present = newTask("inbox", "Buy a birthday present");
  present.dueOn = day(1);
  present.tags = {"errand"};
  st.addTask(present);

  auto offsite = newTask("team", "Plan the team offsite");
  offsite.dueOn = day(6);
  offsite.upForGrabs = true;
  offsite.description = "Two days in spring; ask everyone for dates first.";
  st.addTask(offsite);

  st.addTask(newTask("inbox", "Read \"The Pragmatic Programmer\""));

  auto old = newTask("team", "Old meeting notes");
  old.trashed = true;
  st.addTask(old);

  return st.addToken(you);
}

}  // namespace qel::devserver
