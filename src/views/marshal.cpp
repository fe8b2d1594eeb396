/*
 * Reads a JSON object into a map sorted by name, and writes such maps or plain raw values back
 * through a json::Writer, whose finished text each marshal hands over as a json::Checked.
 */
#include "views/marshal.hpp"

namespace qel::views {

namespace {

void writeObject(json::Writer& w, const Members& obj) {
  w.beginObject();
  for (const auto& [k, v] : obj) w.key(k).raw(v);
  w.endObject();
}

}  // namespace

Result<Members> readMembers(const json::Value& v) {
  Members obj;
  QEL_CHECK(json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    (void)m.raw();  // its end found once, for the walk and the copy
    obj.insert_or_assign(std::string(k), m);
    return {};
  }));
  return obj;
}

Result<json::Checked> marshal(const std::vector<json::Value>& values) {
  json::Writer w(json::Html::Keep);
  // Two brackets and a comma for each value, one more than needed: values of 3 and 5 bytes reserve
  // 12 for at most 11.
  std::size_t size = 2;
  for (const auto& v : values) size += v.raw().size() + 1;
  w.reserve(size);
  w.beginArray();
  for (const auto& v : values) w.raw(v);
  w.endArray();
  return w.takeChecked();
}

Result<json::Checked> marshal(const Members& obj) {
  json::Writer w(json::Html::Keep);
  writeObject(w, obj);
  return w.takeChecked();
}

Result<json::Checked> marshal(const std::vector<Members>& objects) {
  json::Writer w(json::Html::Keep);
  w.beginArray();
  for (const auto& o : objects) writeObject(w, o);
  w.endArray();
  return w.takeChecked();
}

}  // namespace qel::views
