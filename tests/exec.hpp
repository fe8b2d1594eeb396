#pragma once
// A child's command line and environment in the form execve takes. They are built before
// fork: a forked copy of a process with threads may only make async-signal-safe calls, and
// exec() makes no other. POSIX only.

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace qel::testing {

class ExecImage {
 public:
  // args[0] is the program's path; env holds exactly the child's variables.
  ExecImage(std::vector<std::string> args, const std::map<std::string, std::string>& env)
      : args_(std::move(args)) {
    for (const auto& [k, v] : env) env_.push_back(k + "=" + v);
    point();
  }
  // The environment as NAME=value entries.
  ExecImage(std::vector<std::string> args, std::vector<std::string> env)
      : args_(std::move(args)), env_(std::move(env)) {
    point();
  }
  ExecImage(const ExecImage&) = delete;
  ExecImage& operator=(const ExecImage&) = delete;

  // In the forked child: becomes the program, or ends with exit code 127.
  [[noreturn]] void exec() const {
    ::execve(argv_[0], argv_.data(), envp_.data());
    ::_exit(127);
  }

 private:
  void point() {
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (auto& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }

  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};

}  // namespace qel::testing
