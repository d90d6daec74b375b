// ostrel-harness: the backend (and, when built with it, the embedded UI) over loopback HTTP, for
// browser tests and black-box checks. Speaks the same replies as the desktop carrier.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "json/json_text.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/group_keeper.hpp"
#include "platform/random.hpp"
#include "platform/threads.hpp"
#include "ipc/router.hpp"
#include "send_as_is.hpp"
#include "services/service_config.hpp"

#if defined(OSTREL_HAVE_UI)
#include "ui_serving.hpp"
#endif

namespace {

int usage() {
  std::fputs(
      "Usage: ostrel-harness --app-data DIR [--port N] [--probe-time-limit-ms N]"
      " [--question-time-limit-ms N] [--remote-request-time-limit-ms N]"
      " [--tools-work-time-limit-ms N] [--output-limit-bytes N]\n",
      stderr);
  return 2;
}

// The reply's bytes are moved into the response (a listing can be megabytes) and sent as they
// are, as the desktop carrier sends them. The library would compress them with Brotli at its
// slowest setting: seconds for a project of a few megabytes, to save nothing on loopback.
void set_body(httplib::Response& response, std::string body, const char* content_type) {
  auto owned = std::make_shared<const std::string>(std::move(body));
  ostrel::harness::send_as_is(response, *owned, owned, content_type);
}

void answer(httplib::Response& response, ostrel::Reply reply) {
  using Kind = ostrel::Reply::Kind;
  switch (reply.kind) {
    case Kind::json:
      response.status = 200;
      set_body(response, std::move(reply.body), "application/json");
      break;
    case Kind::bytes:
      response.status = 200;
      set_body(response, std::move(reply.body), "application/octet-stream");
      break;
    case Kind::error:
      response.status = 400;
      set_body(response, ostrel::compact_json(ostrel::Json(reply.body)), "application/json");
      break;
  }
}

// Reads a body off the connection unkept, or it would be taken for the next request. The server
// parses a multipart form itself, and hands over none of its bytes.
void drain_body(const httplib::Request& request, const httplib::ContentReader& content) {
  if (request.is_multipart_form_data()) {
    content([](const httplib::MultipartFormData&) { return true; },
            [](const char*, std::size_t) { return true; });
  } else {
    content([](const char*, std::size_t) { return true; });
  }
}

// The body of one IPC call, held no further than the router's limit allows: a declared length
// over it is refused before any byte is read (the server skips those bytes), a chunked body as
// soon as it grows past it. What is refused is still read off the connection, unkept, so the
// client gets the reply rather than a reset.
ostrel::Result<std::string> read_ipc_body(const httplib::Request& request,
                                          const httplib::ContentReader& content) {
  ostrel::Status size;
  std::string body;
  if (request.is_multipart_form_data()) {
    drain_body(request, content);
    return ostrel::fail("invalid IPC arguments: a multipart form is not one JSON document");
  }
  if (request.has_header("Content-Length")) {
    const std::string declared = request.get_header_value("Content-Length");
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(declared.data(), declared.data() + declared.size(), length);
    if (error == std::errc() && end == declared.data() + declared.size()) {
      size = ostrel::check_ipc_body_size(length);
      if (size) body.reserve(static_cast<std::size_t>(length));
    }
  }
  const bool read = content([&](const char* data, std::size_t count) {
    if (size && !(size = ostrel::check_ipc_body_size(body.size() + count))) std::string().swap(body);
    if (size) body.append(data, count);
    return true;
  });
  if (!size) return ostrel::fail(size.error());
  if (!read) return ostrel::fail("the IPC body could not be read");
  return body;
}

// A thread for every connection, from a pool that starts one whenever none is idle: a connection
// that a client holds open, sending slowly or nothing at all, then holds its own thread and never
// one that another call needs. (With a fixed pool, 100 such connections stopped every other call
// until the read timeout freed a thread.) Idle threads end after a while.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> connection) override {
    // With no thread at all the connection is served here rather than left open unanswered.
    if (!pool_->push(connection)) connection();
  }
  // Lets every connection finish, as the library's own pool does.
  void shutdown() override { pool_.reset(); }

 private:
  std::unique_ptr<ostrel::platform::BlockingPool> pool_ =
      std::make_unique<ostrel::platform::BlockingPool>(
          std::chrono::seconds(10), [](std::function<void()> body) {
            return ostrel::platform::spawn_named_thread("ostrel-http", std::move(body));
          });
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  // Before any thread: the keeper is a fork of this one.
  ostrel::platform::start_group_keeper_or_warn();
  std::string app_data;
  int port = 0;
  // The children's limits, shortened by tests that must not wait for the real ones.
  ostrel::ChildLimits limits;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--app-data" && i + 1 < argc) {
      app_data = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--probe-time-limit-ms" && i + 1 < argc) {
      limits.probe_time = std::chrono::milliseconds(std::atoll(argv[++i]));
    } else if (arg == "--question-time-limit-ms" && i + 1 < argc) {
      limits.question_time = std::chrono::milliseconds(std::atoll(argv[++i]));
    } else if (arg == "--remote-request-time-limit-ms" && i + 1 < argc) {
      limits.remote_request_time = std::chrono::milliseconds(std::atoll(argv[++i]));
    } else if (arg == "--tools-work-time-limit-ms" && i + 1 < argc) {
      limits.tools_work_time = std::chrono::milliseconds(std::atoll(argv[++i]));
    } else if (arg == "--output-limit-bytes" && i + 1 < argc) {
      limits.output_bytes = static_cast<std::size_t>(std::atoll(argv[++i]));
    } else {
      return usage();
    }
  }
  if (app_data.empty()) return usage();

  // SIGTERM is taken by a waiting thread so the server can stop cleanly.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigaddset(&term, SIGINT);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);

  auto service = ostrel::load_desktop_service(app_data);
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().c_str());
    return 1;
  }
  (*service)->limits = limits;
  const std::string token = ostrel::platform::uuid_v4_simple();

  httplib::Server server;
  // Each IPC call holds its connection's thread until its job answers. A connection that sends
  // nothing for 5 s is let go: closed, or in the middle of a body answered that the body could
  // not be read.
  server.new_task_queue = [] { return new ConnectionThreads; };
  server.set_keep_alive_timeout(5);
  server.set_read_timeout(5, 0);
  // The library listens with a backlog of 5: a burst of connections overflowed it, and the
  // system left the rest half open, unserved, for a minute. The listening socket is noted here
  // and given the system's backlog once bound.
  int listening = -1;
  server.set_socket_options([&listening](socket_t socket) {
    httplib::default_socket_options(socket);
    listening = socket;
  });
  // A reply goes out as headers and body in two writes; with Nagle's algorithm the body waits for
  // the client's delayed acknowledgement, some 40 ms per call.
  server.set_tcp_nodelay(true);
  // A body declared larger than the limit is skipped unkept: the handler's reader then fails.
  server.set_payload_max_length(ostrel::ipc_body_limit);
  server.Post(R"(/ipc/([^/]+))", [&](const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader& content) {
    if (request.get_header_value("X-Ostrel-Token") != token) {
      drain_body(request, content);
      response.status = 401;
      set_body(response, ostrel::compact_json(ostrel::Json("missing or wrong X-Ostrel-Token")),
               "application/json");
      return;
    }
    std::string name = request.matches[1];
    auto body = read_ipc_body(request, content);
    if (!body) {
      answer(response, ostrel::Reply::error(std::move(body.error())));
      return;
    }
    auto args = ostrel::decode_ipc_arguments(*body);
    if (!args) {
      answer(response, ostrel::Reply::error(std::move(args.error())));
      return;
    }
    std::promise<ostrel::Reply> promise;
    auto future = promise.get_future();
    bool handled = ostrel::route_command(
        *service, name, *args,
        [promise = std::make_shared<std::promise<ostrel::Reply>>(std::move(promise))](
            ostrel::Reply reply) { promise->set_value(std::move(reply)); },
        *body);
    if (!handled) {
      response.status = 404;
      set_body(response, ostrel::compact_json(ostrel::Json(ostrel::command_not_found_text(name))),
               "application/json");
      return;
    }
    answer(response, future.get());
  });
#if defined(OSTREL_HAVE_UI)
  ostrel::harness::serve_ui(server, token);
#endif

  int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                       : server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::fprintf(stderr, "ostrel-harness: cannot bind 127.0.0.1:%d\n", port);
    return 1;
  }
  if (listening >= 0) ::listen(listening, SOMAXCONN);

  // The server ignores a stop that comes before it listens, and a client may close our standard
  // input as soon as it has read the ready line: wait until it runs.
  auto stop_server = [&server] {
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
  };
  std::thread([stop_server, term] {
    int signal_number;
    sigwait(&term, &signal_number);
    stop_server();
  }).detach();
  std::thread([stop_server] {
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    stop_server();
  }).detach();

  ostrel::OrderedJson ready = ostrel::OrderedJson::object();
  ready["url"] = "http://127.0.0.1:" + std::to_string(bound);
  ready["token"] = token;
  std::cout << ostrel::compact_json(ready) << std::endl;
  server.listen_after_bind();
  std::_Exit(0);
}
