#pragma once
// Another build of qel (Windows under wine, Linux arm64 under qemu) next to the native binary
// of the same commit, against the stand-in service: each command prints the same bytes on
// standard output and standard error, exits with the same code and sends the same requests,
// each build on a fresh service.

#include <string>
#include <vector>

#include "e2e/harness.hpp"

namespace qel::e2e {

class CrossBuildTest : public E2ETest {
 protected:
  struct Outcome {
    RunResult r;
    std::vector<devserver::LoggedRequest> requests;
  };
  struct Case {
    std::vector<std::string> args;
    std::string stdinText;
    int code;
  };

  // The other build with these arguments, through its runner.
  virtual RunResult runOther(const std::vector<std::string>& args,
                             const std::string& stdinText = "") = 0;
  // What the other build says it is in its user agent, "windows/amd64" and the like.
  virtual std::string otherSystem() const = 0;

  // The standard fixture afresh on the same server, and an empty request log.
  void resetService();
  Outcome onNative(const std::vector<std::string>& args, const std::string& stdinText = "");
  Outcome onOther(const std::vector<std::string>& args, const std::string& stdinText = "");

  // Both builds, each on a fresh service: the same outcome, request for request.
  void expectSame(const std::vector<std::string>& args, const std::string& stdinText, int code);
  void expectSame(const std::vector<Case>& cases);

  // Command lines over every command but login and version, whose output names the system,
  // with their standard input and the exit code the native build gives.
  std::vector<Case> everyCommand() const;
  // A wrong token and one of non-ASCII bytes, for a command that uses it and for login.
  void expectTokensRefusedAlike();
};

}  // namespace qel::e2e
