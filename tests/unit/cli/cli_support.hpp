#pragma once
// A run of the command front end with in-memory streams and a made-up environment.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/io.hpp"
#include "cli/app.hpp"
#include "cli/cli.hpp"
#include "tasks/tasks.hpp"

namespace qel::cli::testing {

struct Harness {
  std::map<std::string, std::string> vars;
  std::string input;
  std::string goos = "linux";
  std::function<std::function<void()>()> hideInput;
  std::shared_ptr<io::StringWriter> out = std::make_shared<io::StringWriter>();
  std::shared_ptr<io::StringWriter> err = std::make_shared<io::StringWriter>();

  Env env() const {
    Env e;
    e.Stdin = std::make_shared<io::StringReader>(input);
    e.Stdout = out;
    e.Stderr = err;
    e.Getenv = [v = vars](std::string_view name) {
      auto it = v.find(std::string(name));
      return it == v.end() ? std::string() : it->second;
    };
    e.GOOS = goos;
    e.HideInput = hideInput;
    return e;
  }
  app makeApp() const { return app{env()}; }

  int run(const std::vector<std::string>& args) {
    out->clear();
    err->clear();
    return Run(args, env());
  }
};

// A snapshot with this number and title, and raw as the text the service sent.
inline tasks::Snapshot snap(std::int64_t number, std::string title, std::string raw) {
  tasks::Snapshot s;
  s.Task.Number = number;
  s.Task.Title = std::move(title);
  s.Raw = std::move(raw);
  return s;
}

}  // namespace qel::cli::testing
