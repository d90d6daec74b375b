#include "support/blackbox.hpp"

#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace ostrel::blackbox {

Harness::Harness(const fs::path& app_data) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::string program = (fs::path(OSTREL_BIN_DIR) / "ostrel-harness").string();
  std::string data = app_data.string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(program.c_str(), program.c_str(), "--app-data", data.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  stdin_fd_ = in[1];
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  auto ready = parse_json(line);
  if (!ready || !ready->is_object()) throw std::runtime_error("harness did not start: " + line);
  std::string url = (*ready)["url"];
  token_ = (*ready)["token"];
  auto colon = url.rfind(':');
  host_ = url.substr(7, colon - 7);
  port_ = std::stoi(url.substr(colon + 1));
}

Harness::~Harness() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);  // the harness ends when its standard input closes
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

Answer Harness::call(std::string_view command, const Json& args) const {
  httplib::Client client(host_, port_);
  client.set_read_timeout(120, 0);
  httplib::Headers headers{{"X-Ostrel-Token", token_}};
  auto result = client.Post(("/ipc/" + std::string(command)).c_str(), headers, compact_json(args),
                            "application/json");
  if (!result) return {0, "request failed: " + httplib::to_string(result.error())};
  return {result->status, result->body};
}

Result<Json> Harness::json(std::string_view command, const Json& args) const {
  Answer answer = call(command, args);
  auto parsed = parse_json(answer.body);
  if (answer.status != 200) {
    if (parsed && parsed->is_string()) return fail(parsed->get<std::string>());
    return fail(answer.body);
  }
  if (!parsed) return fail("reply is not JSON: " + parsed.error());
  return *parsed;
}

}  // namespace ostrel::blackbox
