// The IPC round trip and its floor as whole processes (bench/ipc_servers.sh starts the servers):
//
//   ipc-round-trip bare-server REPLY_FILE             floor: cpp-httplib answering REPLY_FILE's bytes
//   ipc-round-trip calls READY_FILE COMMAND CALLS     keep-alive POSTs of one command, one by one
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Prints the harness's ready line and answers every IPC call with the same bytes, nothing else:
// no token, no argument parsing, no routing beyond the path pattern.
int bare_server(const fs::path& reply_file) {
  const std::string reply = read_whole(reply_file);
  httplib::Server server;
  server.set_tcp_nodelay(true);
  server.Post(R"(/ipc/([^/]+))", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(reply, "application/json");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("cannot bind");
  std::thread([&server] {
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
  }).detach();
  std::cout << "{\"url\":\"http://127.0.0.1:" << port << "\",\"token\":\"bare\"}" << std::endl;
  server.listen_after_bind();
  std::_Exit(0);
}

int calls(const fs::path& ready_file, const std::string& command, int calls) {
  std::string line = read_whole(ready_file);
  Json ready = Json::parse(line.substr(0, line.find('\n')));
  std::string url = ready["url"];
  httplib::Client client("127.0.0.1", std::stoi(url.substr(url.rfind(':') + 1)));
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  httplib::Headers headers{{"X-Ostrel-Token", ready["token"].get<std::string>()}};
  std::size_t expected = 0;
  for (int i = 0; i < calls; ++i) {
    auto result = client.Post(("/ipc/" + command).c_str(), headers, "{}", "application/json");
    if (!result || result->status != 200) throw std::runtime_error("call failed");
    if (i == 0) expected = result->body.size();
    if (result->body.size() != expected) throw std::runtime_error("replies differ in size");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "bare-server" && argc == 3) return bare_server(argv[2]);
    if (mode == "calls" && argc == 5) return calls(argv[2], argv[3], std::atoi(argv[4]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ipc-round-trip %s: %s\n", mode.c_str(), error.what());
    return 1;
  }
  std::fputs("usage: ipc-round-trip bare-server REPLY_FILE | calls READY_FILE COMMAND CALLS\n", stderr);
  return 2;
}
