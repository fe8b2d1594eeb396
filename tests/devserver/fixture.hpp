#pragma once
// The stand-in service on loopback with a small fixture, and a plain HTTP client to talk to it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "devserver/server.hpp"

namespace qel::devserver::testing {

using Json = nlohmann::ordered_json;

struct Answer {
  int status = 0;
  std::string raw;
  Json body;  // discarded when raw is not JSON
  std::string contentType;
  std::string header(const std::string& name) const;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Sends requests as written: the path is not re-encoded.
Answer send(const std::string& url, const std::string& method, const std::string& path,
            const std::string& token, const std::string& body = "");

class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override;

  Answer get(const std::string& path, const std::string& token = "");
  Answer post(const std::string& path, const Json& body, const std::string& token = "");
  Answer patch(const std::string& path, const Json& body, const std::string& token = "");
  Answer del(const std::string& path, const Json& body, const std::string& token = "");
  // The lock version of a task as the service has it now.
  int64_t version(const std::string& ref);
  // Numbers of the tasks in a JSON array of tasks.
  static std::vector<int64_t> numbers(const Json& tasks);

  Server server;
  // Today is 2026-03-10. alice: inbox (personal), team (admin), side (admin); bob: team
  // (member); vic: team (viewer).
  std::string alice, bob, vic;
  std::string aliceToken, aliceReadOnly, bobToken, vicToken;
  std::string inboxId, teamId, sideId;
  std::string urgentTag, homeTag;
  std::string projects, website;  // team categories: Projects/Website
  // #1 inbox "Buy milk" due today #home; #2 team "Ship release" due today !p1 #urgent with
  // subtasks #3 "Write notes" (open) and #4 "Tag build" (done); #5 team "Plan offsite" due
  // tomorrow; #6 inbox "Read book" (no date); #7 team "Old thing" (trash); #8 team "Review
  // offer" due yesterday, waiting; #9 side "Side quest" due 2026-03-15.
  Created milk, release, notes, tagBuild, offsite, book, old, offer, quest;
};

}  // namespace qel::devserver::testing
