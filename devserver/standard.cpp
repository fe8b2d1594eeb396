/*
 * Fills a State with fixed records and returns their ids, tokens and created tasks in a Standard.
 * The order of the calls matters: a workspace, user, tag, category or parent task is added before
 * anything that names it. The task numbers listed in the header follow the order of the addTask
 * calls, so a new task belongs at the end.
 */
#include "devserver/standard.hpp"

namespace qel::devserver {

Standard seedStandard(State& st) {
  Standard s;
  // Pins the date, so that due today or overdue does not depend on the real clock.
  st.setToday("2026-03-10");
  s.alice = st.addUser("alice@example.com", "Alice");
  s.bob = st.addUser("bob@example.com", "Bob");
  s.vic = st.addUser("vic@example.com", "Vic");
  s.inboxId = st.addWorkspace("inbox", "Inbox", "personal", s.alice);
  s.teamId = st.addWorkspace("team", "Team");
  s.sideId = st.addWorkspace("side", "Side project");
  st.addMember("team", s.alice, Role::admin);
  st.addMember("team", s.bob, Role::member);
  st.addMember("team", s.vic, Role::viewer);
  st.addMember("side", s.alice, Role::admin);
  // Token values are given outright, so a test can write them literally.
  s.aliceToken = st.addToken(s.alice, {std::string(kRead), std::string(kWrite)}, "alice-token");
  s.aliceReadOnly = st.addToken(s.alice, {std::string(kRead)}, "alice-read-only");
  s.bobToken = st.addToken(s.bob, {std::string(kRead), std::string(kWrite)}, "bob-token");
  s.vicToken = st.addToken(s.vic, {std::string(kRead), std::string(kWrite)}, "vic-token");

  s.urgentTag = st.addTag("team", "urgent", "#d73a4a");
  s.homeTag = st.addTag("inbox", "home");
  s.projects = st.addCategory("team", "Projects");
  s.website = st.addCategory("team", "Website", s.projects);

  auto milk = newTask("inbox", "Buy milk");
  milk.dueOn = "2026-03-10";
  milk.tags = {"home"};
  s.milk = st.addTask(milk);
  auto release = newTask("team", "Ship release");
  release.dueOn = "2026-03-10";
  release.priority = 1;
  release.tags = {"urgent"};
  s.release = st.addTask(release);
  auto notes = newTask("team", "Write notes");
  // Takes the id the parent received above, so the release must be added first.
  notes.parent = s.release.id;
  s.notes = st.addTask(notes);
  auto tagBuild = newTask("team", "Tag build");
  tagBuild.parent = s.release.id;
  // With one subtask done and one open, the release shows progress 1 of 2.
  tagBuild.status = "done";
  s.tagBuild = st.addTask(tagBuild);
  auto offsite = newTask("team", "Plan offsite");
  offsite.dueOn = "2026-03-11";
  s.offsite = st.addTask(offsite);
  s.book = st.addTask(newTask("inbox", "Read book"));
  auto old = newTask("team", "Old thing");
  old.trashed = true;
  s.old = st.addTask(old);
  auto offer = newTask("team", "Review offer");
  offer.dueOn = "2026-03-09";
  // Waiting still counts as open, so with yesterday's due date this task renders as overdue.
  offer.status = "waiting";
  s.offer = st.addTask(offer);
  auto quest = newTask("side", "Side quest");
  quest.dueOn = "2026-03-15";
  s.quest = st.addTask(quest);
  return s;
}

}  // namespace qel::devserver
