// Replaces the global allocation functions (below), which GCC cannot pair with free().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "ipc/router.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ipc/allocation_forms.hpp"
#include "platform/blocking_pool.hpp"
#include "runs/service_run_store.hpp"
#include "support/test_support.hpp"

// A job that throws is simulated by making one allocation inside a service fail. The failing
// size is chosen by the test; allocations on the test's own thread never fail.
namespace {
std::atomic<std::size_t> g_failing_size{0};
std::thread::id g_test_thread;
}  // namespace

void* operator new(std::size_t size) {
  if (size != 0 && size == g_failing_size.load(std::memory_order_relaxed) &&
      std::this_thread::get_id() != g_test_thread) {
    g_failing_size = 0;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_script;

// Routes one call and waits for its one answer; none when the router did not handle it.
struct Call {
  bool handled = false;
  std::future<Reply> reply;
};

Call route(const ServicePtr& service, std::string_view name, const Json& args) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answers = std::make_shared<std::atomic<int>>(0);
  Call call;
  call.reply = promise->get_future();
  call.handled = route_command(service, name, args, [promise, answers](Reply reply) {
    if (answers->fetch_add(1) == 0) {
      promise->set_value(std::move(reply));
    } else {
      ADD_FAILURE() << "a call was answered twice";
    }
  });
  return call;
}

Reply answer(Call call) {
  EXPECT_TRUE(call.handled);
  if (call.reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer";
    std::_Exit(1);
  }
  return call.reply.get();
}

Reply call(const ServicePtr& service, std::string_view name, const Json& args = Json::object()) {
  return answer(route(service, name, args));
}

class Router : public ::testing::Test {
 protected:
  void SetUp() override {
    g_test_thread = std::this_thread::get_id();
    service = testing::make_service(dir.path() / "app", testing::fake_runtime());
  }
  TempDir dir;
  ScopedEnv state{"FAKE_VORN_STATE_DIR", (dir.path() / "fake-state").string()};
  ServicePtr service;
};

TEST_F(Router, HandlesEveryCommandOfThisBuild) {
  for (const char* name : {"ostrel_status", "ostrel_discover_tools", "ostrel_plugins", "ostrel_list_runs"}) {
    Reply reply = call(service, name);
    EXPECT_EQ(reply.kind, Reply::Kind::json) << name << ": " << reply.body;
    EXPECT_TRUE(parse_json(reply.body)) << name;
  }
  EXPECT_EQ(call(service, "ostrel_configure").kind, Reply::Kind::error);
  EXPECT_EQ(call(service, "ostrel_setup_plugin").kind, Reply::Kind::error);
}

TEST_F(Router, MatchesNamesExactly) {
  for (const std::string& name : std::vector<std::string>{"OSTREL_STATUS", "Ostrel_status", "ostrel_status ", " ostrel_status",
                           "ostrel_stat", "ostrel_statuss", "ostrel_", "", "ostrel-status",
                           std::string("ostrel_status\0", 14), "ostrel_list_run"}) {
    bool answered = false;
    bool handled = route_command(service, name, Json::object(), [&](Reply) { answered = true; });
    EXPECT_FALSE(handled) << "[" << name << "]";
    EXPECT_FALSE(answered) << "[" << name << "]";
  }
  EXPECT_EQ(command_not_found_text("ostrel_Status"), "Command ostrel_Status not found");
}

TEST_F(Router, ArgumentErrors) {
  struct Case {
    std::string name;
    Json args;
    std::string error;
  };
  for (const auto& [name, args, error] : {
           Case{"ostrel_configure", Json::object(),
                "invalid args `request` for command `ostrel_configure`: command ostrel_configure missing required key request"},
           Case{"ostrel_configure", Json::array(),
                "invalid args `request` for command `ostrel_configure`: command ostrel_configure missing required key request"},
           Case{"ostrel_configure", Json::object({{"request", "x"}}),
                "invalid args `request` for command `ostrel_configure`: invalid type: string \"x\", expected struct ConfigureRequest"},
           Case{"ostrel_configure", Json::object({{"request", nullptr}}),
                "invalid args `request` for command `ostrel_configure`: invalid type: null, expected struct ConfigureRequest"},
           Case{"ostrel_configure", Json::object({{"request", Json::object({{"vorn_run_command", "/r"}})}}),
                "invalid args `request` for command `ostrel_configure`: missing field `workspace`"},
           Case{"ostrel_configure", Json::object({{"request", {{"workspace", "/w"}, {"vorn_run_command", 42}}}}),
                "invalid args `request` for command `ostrel_configure`: invalid type: integer `42`, expected a string"},
           Case{"ostrel_setup_plugin", Json::object({{"value", "acme"}}),
                "invalid args `request` for command `ostrel_setup_plugin`: command ostrel_setup_plugin missing required key request"},
           // A request of the wrong shape reaches the service, whose own message answers.
           Case{"ostrel_setup_plugin", Json::object({{"request", "acme.denoise"}}), "plugin setup must be an object"},
           Case{"ostrel_setup_plugin", Json::object({{"request", nullptr}}), "plugin setup must be an object"},
       }) {
    Reply reply = call(service, name, args);
    EXPECT_EQ(reply.kind, Reply::Kind::error) << args.dump();
    EXPECT_EQ(reply.body, error) << args.dump();
  }
}

const Json& decoded_json(const IpcArguments& arguments) { return arguments.args; }
const Json& decoded_json(const Json& value) { return value; }

TEST(IpcArguments, OneJsonObjectPerBody) {
  using namespace std::string_literals;
  const std::string not_object = "IPC arguments must be a JSON object";
  const std::string after_end =
      ": syntax error while parsing value - unexpected NUL byte; expected end of input";
  struct Case {
    std::string body;
    Result<Json> decoded;
  };
  for (const auto& [body, decoded] : {
           Case{"", Json::object()},
           Case{R"({"value":"flows/ok"})", Json{{"value", "flows/ok"}}},
           Case{" \n\t{}\r\n ", Json::object()},
           Case{"\xEF\xBB\xBF{}", Json::object()},
           Case{R"({"value":"flows/ok"} {"value":"../x"})",
                fail("invalid IPC arguments: parse error at line 1, column 22: syntax error while "
                     "parsing value - unexpected '{'; expected end of input")},
           Case{"{\"value\":\"flows/ok\"}\0{\"value\":\"../x\"}"s,
                fail("invalid IPC arguments: parse error at line 1, column 21" + after_end)},
           Case{"{}\0"s, fail("invalid IPC arguments: parse error at line 1, column 3" + after_end)},
           Case{"{}\n  \0"s, fail("invalid IPC arguments: parse error at line 2, column 3" + after_end)},
           Case{"[]\0{}"s, fail("invalid IPC arguments: parse error at line 1, column 3" + after_end)},
           Case{"{\"value\":\"x\0\"}"s,
                fail("invalid IPC arguments: parse error at line 1, column 12: syntax error while "
                     "parsing value - invalid string: control character U+0000 (NUL) must be "
                     "escaped to \\u0000; last read: '\"x<U+0000>'")},
           Case{"{not json", fail("invalid IPC arguments: parse error at line 1, column 3: syntax "
                                  "error while parsing object key - invalid literal; last read: "
                                  "'{no'; expected string literal")},
           Case{" ", fail("invalid IPC arguments: parse error at line 1, column 2: syntax error "
                          "while parsing value - unexpected end of input; expected '[', '{', or a "
                          "literal")},
           Case{"[]", fail(not_object)},
           Case{"1", fail(not_object)},
           Case{"null", fail(not_object)},
           Case{R"("value")", fail(not_object)},
           Case{"true", fail(not_object)},
       }) {
    const auto shown = [](const auto& result) {
      return result ? "value " + decoded_json(*result).dump() : "error " + result.error();
    };
    EXPECT_EQ(shown(decode_ipc_arguments(body)), shown(decoded)) << ::testing::PrintToString(body);
  }
  EXPECT_THAT(decode_ipc_arguments(std::string(600, '[') + std::string(600, ']')).error(),
              ::testing::StartsWith("invalid IPC arguments: nested deeper than 512 levels"));
}

TEST(IpcArguments, BodiesUpToTheLimit) {
  const std::string too_large = "IPC arguments are too large: a body may hold at most 64 MiB";
  using Size = std::pair<std::size_t, bool>;
  for (const auto& [size, allowed] : {Size{0, true}, Size{ipc_body_limit - 1, true},
                                      Size{ipc_body_limit, true}, Size{ipc_body_limit + 1, false},
                                      Size{std::numeric_limits<std::size_t>::max(), false}}) {
    auto checked = check_ipc_body_size(size);
    EXPECT_EQ(checked ? "allowed" : checked.error(), allowed ? "allowed" : too_large) << size;
  }
  // Decoding takes the same check first: a body at the limit is read, one byte more is refused
  // before any of it is read as JSON (what follows would be a parse error, or too deep).
  const auto padded = [](std::size_t size, char fill) {
    std::string body = "{}";
    body.resize(size, fill);
    return body;
  };
  struct Case {
    std::string name;
    std::string body;
    std::string shown;
  };
  for (const auto& [name, body, shown] : {
           Case{"at the limit", padded(ipc_body_limit, ' '), "{}"},
           Case{"one byte over", padded(ipc_body_limit + 1, ' '), too_large},
           Case{"over, and no JSON", padded(ipc_body_limit + 1, 'x'), too_large},
           Case{"over, and too deep", std::string(ipc_body_limit + 1, '['), too_large},
       }) {
    auto decoded = decode_ipc_arguments(body);
    EXPECT_EQ(decoded ? decoded->args.dump() : decoded.error(), shown) << name;
  }
}

TEST_F(Router, RefusedConfigureStartsNoJobAndChangesNothing) {
  std::string before = testing::read_text(service->config_path);
  Reply reply = call(service, "ostrel_configure",
                     Json::object({{"request", {{"workspace", (dir.path() / "new").string()}}}}));
  EXPECT_EQ(reply.kind, Reply::Kind::error);
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
  EXPECT_EQ(testing::read_text(service->config_path), before);
}

TEST_F(Router, ExtraArgumentsHaveNoEffect) {
  Reply plain = call(service, "ostrel_list_runs");
  Reply extra = call(service, "ostrel_list_runs", Json::object({{"value", 3}, {"request", "x"}, {"junk", {1, 2}}}));
  EXPECT_EQ(extra.kind, Reply::Kind::json);
  EXPECT_EQ(extra.body, plain.body);
  EXPECT_EQ(extra.body, R"({"runs":[]})");
}

TEST_F(Router, ServiceErrorsPassUnchanged) {
  Reply reply = call(service, "ostrel_setup_plugin", Json::object({{"request", {{"id", "Upper"}}}}));
  EXPECT_EQ(reply.kind, Reply::Kind::error);
  EXPECT_EQ(reply.body, "invalid model id: Upper");
}

TEST_F(Router, RepliesAreCompactAndFixedRecordsKeepTheirOrder) {
  Reply status = call(service, "ostrel_status");
  EXPECT_TRUE(status.body.starts_with(R"({"app_version":"0.3.5","platform":")")) << status.body;
  EXPECT_EQ(status.body, compact_json(OrderedJson::parse(status.body))) << "not compact";
  Reply plugins = call(service, "ostrel_plugins");
  EXPECT_TRUE(plugins.body.starts_with(R"({"exit_code":0,"result":{"plugins":[)")) << plugins.body;
}

TEST(RouterWithoutService, AnswersAnErrorForKnownNames) {
  bool answered = false;
  EXPECT_TRUE(route_command(nullptr, "ostrel_status", Json::object(), [&](Reply reply) {
    answered = true;
    EXPECT_EQ(reply.kind, Reply::Kind::error);
  }));
  EXPECT_TRUE(answered);
  EXPECT_FALSE(route_command(nullptr, "nope", Json::object(), [](Reply) { ADD_FAILURE(); }));
}

TEST_F(Router, LongChildrenNeverStarveOtherCalls) {
  fs::path release = dir.path() / "release";
  fs::path runtime = write_script(dir.path() / "slow-vorn",
                                  "while [ ! -e '" + release.string() + "' ]; do sleep 0.01; done\n"
                                  "echo '{\"plugins\":[]}'");
  auto slow = testing::make_service(dir.path() / "slow-app", runtime);
  std::vector<Call> waiting;
  for (int i = 0; i < 12; ++i) waiting.push_back(route(slow, "ostrel_plugins", Json::object()));

  Reply runs = call(slow, "ostrel_list_runs");
  EXPECT_EQ(runs.body, R"({"runs":[]})");
  for (auto& pending : waiting) {
    EXPECT_NE(pending.reply.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  }
  testing::write_text(release, "");
  for (auto& pending : waiting) {
    Reply reply = answer(std::move(pending));
    EXPECT_EQ(reply.kind, Reply::Kind::json) << reply.body;
  }
}

// Commands that can answer without waiting do so on the calling thread (the desktop shell's main
// loop); whatever would wait goes to the pool, so the caller is never held up.
TEST_F(Router, AnswersAtOnceOnlyWhenNothingWouldWait) {
  auto bare = testing::make_service(dir.path() / "bare-app", std::nullopt);
  for (const char* name : {"ostrel_status", "ostrel_list_runs"}) {
    Call call = route(bare, name, Json::object());
    EXPECT_EQ(call.reply.wait_for(std::chrono::seconds(0)), std::future_status::ready) << name;
    EXPECT_EQ(answer(std::move(call)).kind, Reply::Kind::json) << name;
  }

  // A configured runtime is asked for its version: that waits for a child process.
  fs::path release = dir.path() / "release";
  fs::path runtime = write_script(dir.path() / "slow-vorn",
                                  "while [ ! -e '" + release.string() + "' ]; do sleep 0.01; done\n"
                                  "echo 'vorn.run 0.24.0'");
  auto slow = testing::make_service(dir.path() / "slow-app", runtime);
  Call status = route(slow, "ostrel_status", Json::object());
  EXPECT_NE(status.reply.wait_for(std::chrono::milliseconds(50)), std::future_status::ready);
  testing::write_text(release, "");
  EXPECT_EQ(answer(std::move(status)).kind, Reply::Kind::json);

  // The run table held elsewhere: the listing waits for it on the pool, not here.
  std::promise<void> locked, unlock;
  std::thread holder([&] {
    bare->runs.with_listing(run_listing_text, [&](std::string_view) {
      locked.set_value();
      unlock.get_future().wait();
    });
  });
  locked.get_future().wait();
  Call runs = route(bare, "ostrel_list_runs", Json::object());
  EXPECT_NE(runs.reply.wait_for(std::chrono::milliseconds(50)), std::future_status::ready);
  unlock.set_value();
  holder.join();
  EXPECT_EQ(answer(std::move(runs)).body, R"({"runs":[]})");
}

TEST_F(Router, JobThatThrowsAnswersAnErrorAndHoldsNoLock) {
  for (int i = 0; i < 7; ++i) {
    RunRecord record;
    record.id = "run-" + std::to_string(i);
    record.created_at = "2024-01-01T00:00:0" + std::to_string(i) + "+00:00";
    service->runs.put(record);
  }
  // ostrel_list_runs orders the table's records under the runs lock; that allocation fails. The
  // command answers on the calling thread, so it is called from one of its own.
  g_failing_size = 7 * sizeof(const RunRecord*);
  Reply failed;
  std::thread([&] { failed = call(service, "ostrel_list_runs"); }).join();
  ASSERT_EQ(g_failing_size.load(), 0u) << "the allocation under the lock never happened";
  EXPECT_EQ(failed.kind, Reply::Kind::error);
  EXPECT_THAT(failed.body, HasSubstr("task for command ostrel_list_runs failed"));

  ASSERT_TRUE(try_list_runs_text(*service)) << "the run table's lock is still held";
  Reply listed = call(service, "ostrel_list_runs");
  ASSERT_EQ(listed.kind, Reply::Kind::json) << listed.body;
  auto runs = parse_json(listed.body);
  ASSERT_TRUE(runs);
  EXPECT_EQ((*runs)["runs"].size(), 7u);
  EXPECT_EQ((*runs)["runs"][0]["id"], "run-6");
}

// Commands of the test's own, one for each way a command can fail to give its answer.
Result<std::string> body_throws(const ServicePtr&, Json&) { throw std::runtime_error("boom"); }
Result<std::string> body_throws_other(const ServicePtr&, Json&) { throw 42; }
Result<std::string> body_echoes(const ServicePtr&, Json& argument) {
  return compact_json(argument);
}
std::optional<Result<std::string>> at_once_gives_nothing(const ServicePtr&, const Json&) {
  return std::nullopt;
}
std::optional<Result<std::string>> at_once_throws(const ServicePtr&, const Json&) {
  throw std::runtime_error("at once");
}
Result<fs::path> resolve_throws(const DesktopService&, std::span<const std::string>) {
  throw std::runtime_error("resolve");
}
const AsyncCommand kPathCommands[] = {
    {"t_throws", ArgumentKind::none, body_throws},
    {"t_throws_other", ArgumentKind::none, body_throws_other},
    {"t_later", ArgumentKind::value, body_echoes, at_once_gives_nothing},
    {"t_at_once_throws", ArgumentKind::none, body_echoes, at_once_throws},
};
const std::string_view kPathKeys[] = {"path"};
const SyncCommand kPathBytes[] = {{"t_bytes_throw", kPathKeys, resolve_throws}};

class RouterPaths : public Router {
 protected:
  // One routed call, with the number of answers it got by the time the pools are idle.
  struct Outcome {
    bool handled = false;
    int answers = 0;
    Reply reply;
  };
  struct Answers {
    bool handled = false;
    std::atomic<int> answers{0};
    Reply reply;
  };

  Outcome route_path(std::string_view name, const Json& args, bool refusing) {
    std::function<Status(std::function<void()>)> spawn;
    if (refusing) {
      spawn = [this](std::function<void()> job) { return refusing_pool.push(std::move(job)); };
    } else {
      spawn = [this](std::function<void()> job) { return pool.push(std::move(job)); };
    }
    CommandTables tables{{kPathCommands, desktop_commands(), run_commands(), workspace_commands()},
                         kPathBytes, spawn};
    auto outcome = std::make_shared<Answers>();
    auto first = std::make_shared<std::promise<void>>();
    outcome->handled = route_command(tables, service, name, args, [outcome, first](Reply reply) {
      if (++outcome->answers == 1) {
        outcome->reply = std::move(reply);
        first->set_value();
      }
    });
    if (outcome->handled) {
      EXPECT_EQ(first->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
          << name << ": no answer";
    }
    // A second answer, if any, would come from a job still running.
    EXPECT_TRUE(pools_idle());
    return {outcome->handled, outcome->answers.load(), outcome->reply};
  }

  bool pools_idle() {
    for (int i = 0; i < 5000; ++i) {
      if (pool.queued_jobs() == 0 && pool.idle_workers() == pool.live_workers() &&
          refusing_pool.live_workers() == 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  platform::BlockingPool pool{std::chrono::milliseconds(30)};
  platform::BlockingPool refusing_pool{
      std::chrono::milliseconds(30),
      [](std::function<void()>) -> Status { return fail("Resource temporarily unavailable"); }};
};

TEST_F(RouterPaths, EveryPathAnswersExactlyOnce) {
  const std::string refused = ": no worker thread could be started: Resource temporarily unavailable";
  struct Case {
    std::string name;
    Json args;
    bool refusing;  // the pool cannot start a worker
    bool handled;
    Reply::Kind kind;
    std::string body;
  };
  for (const auto& [name, args, refusing, handled, kind, body] : {
           Case{"t_throws", Json::object(), false, true, Reply::Kind::error,
                "task for command t_throws failed: boom"},
           Case{"t_throws_other", Json::object(), false, true, Reply::Kind::error,
                "task for command t_throws_other failed"},
           Case{"t_at_once_throws", Json::object(), false, true, Reply::Kind::error,
                "task for command t_at_once_throws failed: at once"},
           // Nothing at once: the pool answers.
           Case{"t_later", Json::object({{"value", "x"}}), false, true, Reply::Kind::json, R"("x")"},
           Case{"t_later", Json::object(), false, true, Reply::Kind::error,
                "invalid args `value` for command `t_later`: command t_later missing required key value"},
           Case{"t_later", Json::object({{"value", 1}}), true, true, Reply::Kind::error,
                "invalid args `value` for command `t_later`: invalid type: integer `1`, expected a string"},
           Case{"t_later", Json::object({{"value", "x"}}), true, true, Reply::Kind::error,
                "command t_later could not start" + refused},
           Case{"ostrel_projects", Json::object(), true, true, Reply::Kind::error,
                "command ostrel_projects could not start" + refused},
           Case{"ostrel_plugins", Json::object(), true, true, Reply::Kind::error,
                "command ostrel_plugins could not start" + refused},
           Case{"ostrel_projects", Json::object(), false, true, Reply::Kind::json, R"({"projects":[]})"},
           Case{"t_bytes_throw", Json::object({{"path", "x"}}), false, true, Reply::Kind::error,
                "command t_bytes_throw failed: resolve"},
           Case{"t_bytes_throw", Json::object(), false, true, Reply::Kind::error,
                "invalid args `path` for command `t_bytes_throw`: command t_bytes_throw missing required key path"},
           Case{"t_unknown", Json::object(), false, false, Reply::Kind::error, ""},
       }) {
    SCOPED_TRACE(name + " " + args.dump() + (refusing ? " (refusing pool)" : ""));
    Outcome outcome = route_path(name, args, refusing);
    EXPECT_EQ(outcome.handled, handled);
    EXPECT_EQ(outcome.answers, handled ? 1 : 0);
    if (!handled) continue;
    EXPECT_EQ(outcome.reply.kind, kind);
    EXPECT_EQ(outcome.reply.body, body);
  }
}

TEST_F(RouterPaths, WithoutServiceKnownNamesAnswerAnError) {
  service = nullptr;
  for (const char* name : {"t_later", "t_bytes_throw", "ostrel_projects"}) {
    Outcome outcome = route_path(name, Json::object({{"value", "x"}}), false);
    EXPECT_TRUE(outcome.handled) << name;
    EXPECT_EQ(outcome.answers, 1) << name;
    EXPECT_EQ(outcome.reply.body, "the desktop service is not loaded yet") << name;
  }
}

}  // namespace
}  // namespace ostrel
