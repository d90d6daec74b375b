#pragma once

// Support for black-box suites: they reach the backend only through its public interfaces, the
// `ostrel-harness` HTTP carrier and the `vorn-graph-ostrel` command line, as separate processes.
//
//   blackbox::Harness harness(app_data, {{"FAKE_VORN_CATALOG", "text"}});
//   blackbox::Answer reply = harness.call("ostrel_status");          // status, content type, body
//   Result<Json> value = harness.json("ostrel_status");              // 200 -> JSON, else the text
//   ostrel::Json status = harness.ok("ostrel_status");               // must be 200 + JSON
//   std::string error = harness.error("ostrel_configure", args);     // must be 400 + JSON string
//
//   blackbox::ProgramResult result = blackbox::run_app({"--verify-local-package", runtime, data});
//
// Every child gets the test's own environment with the given changes (a value of none removes
// the variable), so fake scenarios (`FAKE_VORN_*`), `PATH` and `HOME` can be chosen per child.
// Nothing here asserts: failures to start a child throw std::runtime_error, `ok` and `error`
// throw when the reply is not the expected kind, and the other calls return replies as they came.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.hpp"

namespace ostrel::blackbox {

namespace fs = std::filesystem;

// Changes to the inherited environment: name -> value, or none to unset.
using Environment = std::map<std::string, std::optional<std::string>>;

fs::path harness_binary();  // build/bin/ostrel-harness
fs::path app_binary();      // build/bin/vorn-graph-ostrel

// One HTTP reply of the harness.
struct HttpReply {
  int status = 0;  // 200 reply, 400 error text, 401 no token, 404 unknown command; 0: no answer
  std::string content_type;
  std::string body;
  // The body parsed as JSON, keys sorted (error bodies are one JSON string).
  [[nodiscard]] Result<Json> json() const;
  // The body parsed keeping its member order, for fixed records such as DesktopStatus.
  [[nodiscard]] Result<OrderedJson> ordered_json() const;
};
using Answer = HttpReply;

// A running `ostrel-harness --app-data DIR`. It serves until its standard input closes, which
// `stop` (and the destructor) does; a harness that does not end within a few seconds is killed.
class Harness {
 public:
  // Starts the harness and waits (up to `ready_timeout`) for its ready line
  // {"url":"http://127.0.0.1:PORT","token":"..."}. Throws when it ends or stays silent instead.
  explicit Harness(const fs::path& app_data, const Environment& environment = {},
                   const std::vector<std::string>& extra_args = {},
                   std::chrono::milliseconds ready_timeout = std::chrono::seconds(30));
  static Harness start(const fs::path& app_data, const Environment& environment = {},
                       const std::vector<std::string>& extra_args = {}) {
    return Harness(app_data, environment, extra_args);
  }

  Harness(Harness&& other) noexcept;
  Harness& operator=(Harness&&) = delete;
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  ~Harness();

  const std::string& url() const { return url_; }      // "http://127.0.0.1:PORT"
  const std::string& token() const { return token_; }  // the X-Ostrel-Token value
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // POST /ipc/<command> with the token and `args` as the JSON body. A call that gets no HTTP
  // answer at all has status 0 and the failure in `body`.
  Answer call(std::string_view command, const Json& args = Json::object()) const;
  HttpReply post(std::string_view command, const Json& args = Json::object()) const {
    return call(command, args);
  }
  // POST `path` with exactly these body bytes; `token` none sends no X-Ostrel-Token header.
  HttpReply post_raw(const std::string& path, const std::string& body,
                     const std::optional<std::string>& token) const;

  // A 200 reply parsed as JSON; any other answer's error text (or body) as the error.
  [[nodiscard]] Result<Json> json(std::string_view command, const Json& args = Json::object()) const;
  // The JSON reply of a command that must succeed (throws with the body otherwise).
  Json ok(std::string_view command, const Json& args = Json::object()) const;
  // The error text of a command that must fail with 400 (throws otherwise).
  std::string error(std::string_view command, const Json& args = Json::object()) const;

  // How long a call waits for its answer before it counts as unanswered (300 s unless set).
  void set_read_timeout(std::chrono::seconds timeout) { read_timeout_ = timeout; }

  // Closes the harness's standard input and waits for it to end; its exit status (-1 when it
  // had to be killed or died by a signal). Later calls return the same status.
  int stop();

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::optional<int> exit_status_;
  std::string url_;
  std::string token_;
  int port_ = 0;
  std::chrono::seconds read_timeout_{300};
};

// What a finished program left.
struct ProgramResult {
  int status = 0;  // exit status, -1 when ended by a signal
  std::string stdout_text;
  std::string stderr_text;
};

// Runs `program` with `args` to its end: standard input empty, both outputs captured, the
// current folder `cwd` (none: the test's own). Throws when it cannot start or outlives `timeout`
// (it is then killed).
ProgramResult run_program(const fs::path& program, const std::vector<std::string>& args,
                          const Environment& environment = {},
                          const std::optional<fs::path>& cwd = std::nullopt,
                          std::chrono::milliseconds timeout = std::chrono::seconds(120));

// run_program on the real `vorn-graph-ostrel`.
ProgramResult run_app(const std::vector<std::string>& args, const Environment& environment = {},
                      const std::optional<fs::path>& cwd = std::nullopt);

// Writes `app_data`/config.json as a finished setup would (onboarding complete), creating the
// folder; the workspace defaults to `app_data`/workspace.
void write_config(const fs::path& app_data, const std::optional<fs::path>& runtime,
                  const std::optional<fs::path>& workflow_tools = std::nullopt,
                  const std::optional<fs::path>& workspace = std::nullopt);

}  // namespace ostrel::blackbox
