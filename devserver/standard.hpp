#pragma once
// The small standard fixture that the stand-in service's own tests and the end-to-end tests
// share. Ids come out the same on every run.
//
// Today is 2026-03-10.
// Users and roles: alice owns the inbox (personal) and is admin of team and side; bob is a
// member of team; vic a viewer of team. Tokens: alice (read and write), alice read-only, bob,
// vic.
// Tags: team "urgent" (#d73a4a); inbox "home". Categories: team Projects/Website.
// Tasks:
//   #1 inbox "Buy milk", due today, #home
//   #2 team "Ship release", due today, priority 1, #urgent, with subtasks
//      #3 "Write notes" (open) and #4 "Tag build" (done)
//   #5 team "Plan offsite", due tomorrow
//   #6 inbox "Read book", no due date
//   #7 team "Old thing", in the trash
//   #8 team "Review offer", due yesterday, waiting
//   #9 side "Side quest", due 2026-03-15

#include <string>

#include "devserver/model.hpp"

namespace qel::devserver {

struct Standard {
  std::string alice, bob, vic;
  std::string aliceToken, aliceReadOnly, bobToken, vicToken;
  std::string inboxId, teamId, sideId;
  std::string urgentTag, homeTag;
  std::string projects, website;
  Created milk, release, notes, tagBuild, offsite, book, old, offer, quest;
};

Standard seedStandard(State& st);

}  // namespace qel::devserver
