// What large IPC bodies take while they are decoded and answered, and whether it comes back.
// Replaces the global allocation functions (below), which GCC cannot pair with free().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ipc/allocation_forms.hpp"
#include "ipc/router.hpp"
#include "platform/threads.hpp"
#include "support/test_support.hpp"

// Every allocation of the process counted as the allocator sizes it, with the highest total since
// the test last set it.
namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
}  // namespace

void* operator new(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (!memory) throw std::bad_alloc();
  const std::size_t taken = malloc_usable_size(memory);
  const std::size_t live = g_live.fetch_add(taken) + taken;
  for (std::size_t peak = g_peak.load(); live > peak && !g_peak.compare_exchange_weak(peak, live);) {
  }
  return memory;
}
void operator delete(void* memory) noexcept {
  if (!memory) return;
  g_live -= malloc_usable_size(memory);
  std::free(memory);
}

namespace ostrel {
namespace {

using testing::TempDir;

constexpr std::size_t MiB = std::size_t{1} << 20;

// A request whose graph's metadata is a list of small lists, `size` bytes in all: the shape
// whose tree takes the most memory for its text.
std::string request_body(std::string_view members, std::size_t size) {
  std::string body = R"({"request":{)" + std::string(members) +
                     R"("graph":{"schema_version":1,"kind":"vorn.run/workflow-graph","metadata":[[0])";
  while (body.size() + 8 < size) body += ",[0]";
  return body + "]}}}";
}

// A body of `size` bytes whose tree is small: one member, then white space.
std::string padded_body(std::string_view text, std::size_t size) {
  std::string body(text);
  body.resize(size, ' ');
  return body;
}

// A command that holds its call until the test lets it go.
std::shared_future<void> g_released;
const AsyncCommand kHolding[] = {
    {"t_holds", ArgumentKind::request,
     [](const ServicePtr&, auto&) -> Result<std::string> {
       g_released.wait();
       return std::string("true");
     }},
};

const CommandTables& tables() {
  static const CommandTables tables{{kHolding, workspace_commands()}, {}, platform::spawn_blocking};
  return tables;
}

// Decodes `body` and routes it to `name`; the reply comes through the future.
std::future<Reply> send(const ServicePtr& service, std::string_view name, const std::string& body) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto reply = promise->get_future();
  auto decoded = decode_ipc_arguments(body);
  if (!decoded) {
    promise->set_value(Reply::error(decoded.error()));
  } else if (!route_command(tables(), service, name, std::move(*decoded),
                            [promise](Reply answer) { promise->set_value(std::move(answer)); },
                            body)) {
    promise->set_value(Reply::error("not routed"));
  }
  return reply;
}

Reply answer(std::future<Reply> reply) {
  if (reply.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer";
    std::_Exit(1);
  }
  return reply.get();
}

class LargeIpcBodies : public ::testing::Test {
 protected:
  TempDir dir;
  ServicePtr service = testing::make_service(dir.path() / "app", std::nullopt);
};

// The tree of a request is all a command holds of it: the router hands the request over and the
// project commands put it into their package or their files as it is, without a copy, and the
// tree goes without first being moved into a list of its own.
TEST_F(LargeIpcBodies, ARequestIsHeldOnceWhileItsCommandRuns) {
  std::promise<void> released;
  g_released = released.get_future().share();
  released.set_value();
  struct Case {
    std::string name;
    std::string members;  // of the request, before its graph
  };
  for (const auto& [name, members] : {
           Case{"t_holds", ""},
           Case{"ostrel_export_project", ""},
           Case{"ostrel_import_project", R"("contract_version":"vorn.run/graph-ostrel-project.v1",)"},
           Case{"ostrel_save_project", R"("path":"flows/large",)"},
       }) {
    const std::string body = request_body(members, 2 * MiB);
    const std::size_t before = g_live;
    auto decoded = decode_ipc_arguments(body);
    ASSERT_TRUE(decoded) << name;
    const std::size_t tree = g_live - before;
    g_peak = g_live.load();
    auto promise = std::make_shared<std::promise<Reply>>();
    auto reply = promise->get_future();
    ASSERT_TRUE(route_command(tables(), service, name, std::move(*decoded),
                              [promise](Reply answer) { promise->set_value(std::move(answer)); },
                              body));
    const Reply answered = answer(std::move(reply));
    EXPECT_EQ(answered.kind, Reply::Kind::json) << name << ": " << answered.body.substr(0, 200);
    const double held = static_cast<double>(g_peak - before) / static_cast<double>(tree);
    EXPECT_LE(held, 1.5) << name << ": the tree takes " << tree / MiB << " MiB";
  }
}

TEST(FreeJson, FreesALargeTreeWithoutAListBesideIt) {
  Json list = Json::array();
  for (int i = 0; i < 200000; ++i) list.push_back(Json::array({i, Json::object({{"a", i}})}));
  Json document = {{"nested", {{"list", std::move(list)}}}, {"name", "x"}};
  const std::size_t before = g_live;
  g_peak = before;
  free_json(document);
  EXPECT_TRUE(document.is_null());
  EXPECT_LE(g_peak - before, std::size_t{64} << 10);
}

// Large bodies take turns while they are decoded and answered, up to the room of one body at the
// limit; a small body never waits for them.
TEST_F(LargeIpcBodies, TakeTurnsAndSmallOnesNeverWait) {
  std::promise<void> released;
  g_released = released.get_future().share();
  auto held = send(service, "t_holds", padded_body(R"({"request":1})", 40 * MiB));

  // Beside it there is room for 24 MiB more, not for 25.
  EXPECT_TRUE(decode_ipc_arguments(padded_body("{}", 24 * MiB)));
  const std::string over = padded_body("{}", 25 * MiB);
  auto waiting = std::async(std::launch::async, [&] { return decode_ipc_arguments(over).has_value(); });
  EXPECT_TRUE(decode_ipc_arguments(padded_body("{}", MiB - 1)));
  // Decoded unbounded, the body takes well under a second.
  const bool beside = waiting.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  EXPECT_FALSE(beside) << "a body of 25 MiB was decoded beside one of 40 MiB";

  released.set_value();
  EXPECT_EQ(answer(std::move(held)).body, "true");
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Each call decodes on a thread of its own, as a carrier's calls do: without a trim, every
// thread's arena kept what its tree took.
TEST_F(LargeIpcBodies, MemoryGoesBackOnceTheyAreAnswered) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps what is freed for a while";
#endif
  const std::string body = request_body("", 2 * MiB);
  const std::size_t before = resident_bytes();
  for (int i = 0; i < 6; ++i) {
    std::thread([&] {
      EXPECT_EQ(answer(send(service, "ostrel_export_project", body)).kind, Reply::Kind::json);
    }).join();
  }
  EXPECT_LE(resident_bytes(), 2 * before + 128 * MiB)
      << "before: " << before / MiB << " MiB, after: " << resident_bytes() / MiB << " MiB";
}

}  // namespace
}  // namespace ostrel
