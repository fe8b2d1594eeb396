#pragma once
// Compact JSON written back from values read out of a view.

#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"

namespace qel::views {

// The members of an object by name; a later duplicate wins.
using Members = std::map<std::string, json::Value, std::less<>>;

// The members of a JSON object.
Result<Members> readMembers(const json::Value& v);

// Compact JSON without HTML escaping: an array of raw values, or an object with its members
// sorted by name. Raw values keep everything but their white space.
Result<json::Checked> marshal(const std::vector<json::Value>& values);
Result<json::Checked> marshal(const Members& obj);
Result<json::Checked> marshal(const std::vector<Members>& objects);

}  // namespace qel::views
