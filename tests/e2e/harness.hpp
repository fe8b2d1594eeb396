#pragma once
// End-to-end tests: qel against the stand-in service on loopback.
//
// E2ETest starts a Server with the standard fixture (devserver/standard.hpp; its ids are
// members of the fixture), gives each test a throw-away HOME and XDG_CONFIG_HOME, and runs qel
// two ways:
//   run(args, stdin)    cli::Run in-process, with in-memory streams and env as the environment;
//   runBin(args, stdin) the built binary ($QEL_BIN) as a child process with env as its whole
//                       environment.
// env starts with QEL_URL (the server) and QEL_TOKEN (alice's token), HOME and XDG_CONFIG_HOME;
// tests change it freely. server.requests() shows what qel sent.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "devserver/server.hpp"
#include "devserver/standard.hpp"

namespace qel::e2e {

using Vars = std::map<std::string, std::string>;

struct RunResult {
  int code = -1;  // exit code; -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Runs a program with exactly these arguments (args[0] is the program path) and environment,
// feeding stdinText and collecting both output streams.
RunResult runProcess(const std::vector<std::string>& args, const Vars& env,
                     const std::string& stdinText = "");

// Runs an entry point of the program in-process with env as its environment, stdinText as
// its input, both output streams captured and no terminal (hiding input does nothing). The
// entry may add to the Env (a transport) before it runs the program with it.
RunResult runInProcess(const Vars& env, const std::string& stdinText,
                       const std::function<int(cli::Env)>& entry,
                       std::function<std::function<void()>()> hideInput = {});

// The path of the built qel binary ($QEL_BIN); fails the test when it is not set.
std::string qelBinary();

class E2ETest : public ::testing::Test, protected devserver::Standard {
 protected:
  void SetUp() override;
  void TearDown() override;

  // qel::cli::Run with these arguments (without the program name).
  RunResult run(const std::vector<std::string>& args, const std::string& stdinText = "");
  // Another entry point of the program, run in-process like run().
  RunResult runEntry(const std::function<int(cli::Env)>& entry, const std::string& stdinText = "");
  // The built binary with these arguments.
  RunResult runBin(const std::vector<std::string>& args, const std::string& stdinText = "");

  // Restarts the service on HTTPS with a throw-away CA (same fixture, fresh state), points
  // QEL_URL at it and SSL_CERT_FILE at the CA.
  void useHttps();
  // Stores the URL and the token in the configuration file, as login would, and drops
  // QEL_URL and QEL_TOKEN from env.
  void writeConfig(const std::string& url, const std::string& token);
  std::filesystem::path configPath() const;

  std::unique_ptr<devserver::Server> server;
  Vars env;
  std::filesystem::path home;  // removed after the test
  int hideInputCalls = 0;      // how often a run switched terminal echo off

 private:
  void startServer(devserver::Options opts);
};

}  // namespace qel::e2e
