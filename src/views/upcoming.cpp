/*
 * Turns the JSON of the upcoming view into a FetchedView with one group per day, in the order of
 * the data, and a last group for the someday list when that member is present. upcomingResult
 * splits the object into members, reads the days through member, and passes each task list through
 * narrowing::rows. For text the groups carry the rows and the document stays empty. For JSON the
 * document is the data itself when nothing narrows, else an object written again from the narrowed
 * lists.
 */
#include "views/upcoming.hpp"

#include <deque>

namespace qel::views {

Result<void> member(const Members& obj, std::string_view key, std::string& target) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (auto r = json::read(it->second, target); !r) {
    return fail(errorf("unexpected upcoming view: {}: {}", key, r.error()));
  }
  return {};
}

Result<void> member(const Members& obj, std::string_view key, std::vector<Members>& target) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  target.clear();
  // Null reads as an empty list, while an absent key returned above with target untouched.
  if (it->second.isNull()) return {};
  auto r = it->second.forEachItem([&](std::size_t, const json::Value& item) -> Result<void> {
    target.push_back(QEL_TRY(readMembers(item)));
    return {};
  });
  if (!r) return fail(errorf("unexpected upcoming view: {}: {}", key, r.error()));
  return {};
}

Result<FetchedView> upcomingResult(json::Checked data, const narrowing& n, Output out) {
  auto root = json::parse(data);
  if (!root) return fail(errorf("unexpected upcoming view: {}", root.error()));
  auto top = readMembers(*root);
  if (!top) return fail(errorf("unexpected upcoming view: {}", top.error()));
  Members& obj = *top;

  // Rebuilt members live here; the object's values point into them or into data.
  std::deque<json::Checked> texts;
  auto replace = [&](Members& o, std::string_view key, json::Checked text) -> Result<void> {
    // Stored before it is parsed, since the parsed value views the stored text; a deque's
    // push_back leaves earlier elements where they are.
    texts.push_back(std::move(text));
    o.insert_or_assign(std::string(key), QEL_TRY(json::parse(texts.back())));
    return {};
  };
  const bool rebuild = out == Output::json && !n.none();
  api::TextStore rowTexts;

  std::vector<Members> days;
  QEL_CHECK(member(obj, "days", days));
  std::vector<group> groups;
  std::vector<Members> keptDays;
  for (auto& day : days) {
    std::string date;
    QEL_CHECK(member(day, "date", date));
    auto tasks = day.find("tasks");
    auto k =
        QEL_TRY(tasks == day.end() ? n.rows(std::string_view(), out) : n.rows(tasks->second, out));
    bool any = !k.empty();
    // A day left without tasks drops out of the rebuilt document, but its group is still added
    // below.
    if (rebuild && any) {
      QEL_CHECK(replace(day, "tasks", QEL_TRY(k.array())));
      keptDays.push_back(std::move(day));
    }
    // The rows view these texts, so they have to outlive k.
    rowTexts.adopt(std::move(k.texts));
    groups.push_back(group{std::move(date), std::move(k.tasks)});
  }
  if (auto someday = obj.find("someday"); someday != obj.end()) {
    auto k = QEL_TRY(n.rows(someday->second, out));
    if (rebuild) QEL_CHECK(replace(obj, "someday", QEL_TRY(k.array())));
    rowTexts.adopt(std::move(k.texts));
    groups.push_back(group{"Someday", std::move(k.tasks)});
  }

  json::Checked doc;
  if (out == Output::text) {
    // No document for text: the body goes when this returns.
  } else if (!rebuild) {
    doc = std::move(data);
  } else {
    // Replaced only when present, so that a rebuilt object gains no member the data lacked.
    if (obj.contains("days")) QEL_CHECK(replace(obj, "days", QEL_TRY(marshal(keptDays))));
    // A null view stays null, as there is no object to rebuild.
    doc = root->isNull() ? QEL_TRY(json::check("null")) : QEL_TRY(marshal(obj));
  }
  return FetchedView("upcoming", std::move(doc), std::move(groups), std::move(rowTexts));
}

}  // namespace qel::views
