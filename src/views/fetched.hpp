#pragma once
// A fetched view: the document --json prints, or the tasks in titled groups for text.

#include <string>
#include <vector>

#include "api/records.hpp"
#include "base/json/json.hpp"

namespace qel::views {

struct group {
  std::string title;  // empty for the single group of a row view
  std::vector<api::TaskRow> tasks;
};

class FetchedView {
 public:
  FetchedView(std::string view, json::Checked doc, std::vector<group> groups,
              api::TextStore texts = {})
      : view_(std::move(view)),
        doc_(std::move(doc)),
        groups_(std::move(groups)),
        texts_(std::move(texts)) {}

  const std::string& View() const { return view_; }
  const json::Checked& JSON() const { return doc_; }
  const std::vector<group>& groups() const { return groups_; }

 private:
  std::string view_;
  json::Checked doc_;
  std::vector<group> groups_;
  api::TextStore texts_;  // what the groups' rows view
};

// What the caller prints from a FetchedView. Every task is decoded either way (a malformed one
// is an error), but each output keeps only what it prints: JSON the document, text the rows of
// the tasks (the body, several times the size of the rows, is let go once they are taken).
enum class Output { text, json };

}  // namespace qel::views
