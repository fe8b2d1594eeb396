// Any bytes through every JSON entry point: each either succeeds or reports an error, and
// the entry points agree with each other on what is valid.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.hpp"
#include "base/json/json.hpp"
#include "base/json/scan.hpp"
#include "base/text.hpp"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  bool valid = json::validate(in).has_value();
  auto indented = json::reindent(in);
  auto compacted = json::compact(in, json::Html::Escape);
  auto kept = json::compact(in, json::Html::Keep);
  if (indented.has_value() != valid || compacted.has_value() != valid || kept.has_value() != valid)
    std::abort();
  if (valid) {
    // Compacting the indented form gives the compact form back.
    auto again = json::compact(*indented, json::Html::Keep);
    if (!again || *again != *kept) std::abort();
    auto root = json::parse(in);
    if (!root) std::abort();
    // Text known to be valid reads and re-indents the same without the check.
    auto checked = json::check(std::string(in));
    if (!checked) std::abort();
    auto reparsed = json::parse(*checked);
    if (!reparsed || reparsed->raw() != root->raw()) std::abort();
    io::StringWriter streamed;
    if (!json::reindent(*checked, streamed) || streamed.str() != *indented) std::abort();
    // The end of a container, found 64 bytes at a time, is where the byte-by-byte scan finds
    // it, from wherever the container stands in the input.
    auto sameEnd = [&](const json::Value& v) {
      std::size_t at = static_cast<std::size_t>(v.raw().data() - in.data());
      std::size_t fast = json::scan::skipContainer(in.data(), at, in.size());
      std::size_t slow = json::scan::skipContainerScalar(in.data(), at, in.size());
      if (fast != slow || fast != at + v.raw().size()) std::abort();
    };
    // A value's end as reading it found it is where skipping it finds it.
    auto readEnd = [&](const json::Value& v) {
      std::size_t at = static_cast<std::size_t>(v.raw().data() - in.data());
      if (json::scan::skipValue(in, at) != at + v.raw().size()) std::abort();
    };
    // Walk the whole value through the lazy reader.
    auto walk = [&](auto&& self, const json::Value& v) -> void {
      switch (v.kind()) {
        case json::Value::Kind::Array:
          (void)v.forEachItem([&](std::size_t, const json::Value& item) -> Result<void> {
            self(self, item);
            readEnd(item);
            return {};
          });
          sameEnd(v);
          break;
        case json::Value::Kind::Object:
          (void)v.forEachMember([&](std::string_view, const json::Value& m) -> Result<void> {
            self(self, m);
            readEnd(m);
            return {};
          });
          sameEnd(v);
          break;
        case json::Value::Kind::String:
          (void)v.asString();
          break;
        case json::Value::Kind::Number:
          (void)v.asInt();
          break;
        case json::Value::Kind::Bool:
          (void)v.asBool();
          break;
        default:
          (void)v.isNull();
          break;
      }
    };
    walk(walk, *root);
    json::Writer w;
    w.beginArray().raw(in).endArray();
    if (!w.take()) std::abort();
    // The root members the check meets are those a walk over the root finds.
    std::vector<json::Value::Member> met;
    if (!json::parse(in, met)) std::abort();
    if (root->kind() == json::Value::Kind::Object) {
      auto walked = root->members();
      if (!walked || walked->size() != met.size()) std::abort();
      for (std::size_t i = 0; i < met.size(); ++i) {
        if (met[i].key != (*walked)[i].key || met[i].value.raw() != (*walked)[i].value.raw())
          std::abort();
      }
    } else if (!met.empty()) {
      std::abort();
    }
    // A checked value compacts without the tokenizer to what the tokenizer makes of its text.
    json::Writer fromValue(json::Html::Keep);
    fromValue.beginArray().raw(*root).endArray();
    auto wrapped = fromValue.take();
    if (!wrapped || *wrapped != "[" + *kept + "]") std::abort();
  }
  // The text checked while it is written, a few bytes at a time (from 1 to 8, after the
  // first byte), gives what checking it whole gives: the same error, or the same members.
  if (!in.empty()) {
    std::string storage;
    storage.reserve(in.size());
    json::Follower follower(1 + (data[0] & 3));
    if (follower.start(storage.data(), storage.capacity())) {
      const std::size_t chunk = 1 + (data[0] >> 5);
      for (std::size_t at = 0; at < in.size(); at += chunk) {
        storage.append(in.substr(at, chunk));
        follower.grow(storage.size());
      }
      std::vector<json::Value::Member> whole, followed;
      auto want = json::parse(in, whole);
      auto got = follower.finish(storage, followed);
      if (!got || got->has_value() != want.has_value()) std::abort();
      if (!want) {
        if (got->error()->message() != want.error()->message()) std::abort();
      } else {
        if ((*got)->raw() != want->raw() || followed.size() != whole.size()) std::abort();
        for (std::size_t i = 0; i < whole.size(); ++i) {
          if (followed[i].key != whole[i].key || followed[i].value.raw() != whole[i].value.raw())
            std::abort();
        }
      }
    }
  }
  (void)text::quote(in);
  (void)text::equalFold(in, in);
  return 0;
}
