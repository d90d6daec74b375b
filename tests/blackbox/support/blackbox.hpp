#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "json_text.hpp"
#include "result.hpp"

namespace ostrel::blackbox {

namespace fs = std::filesystem;

// One IPC answer as the HTTP carrier sends it.
struct Answer {
  int status = 0;    // 200 reply, 400 error text, 404 unknown command
  std::string body;  // JSON text, or raw bytes for the byte commands
};

// A running `ostrel-harness --app-data DIR`, ended when the object goes.
class Harness {
 public:
  explicit Harness(const fs::path& app_data);
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  Answer call(std::string_view command, const Json& args = Json::object()) const;
  // A 200 reply parsed as JSON; any other answer's text as the error.
  Result<Json> json(std::string_view command, const Json& args = Json::object()) const;

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string host_;
  int port_ = 0;
  std::string token_;
};

}  // namespace ostrel::blackbox
