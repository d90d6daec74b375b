#include "services/service_checks.hpp"

#include <gtest/gtest.h>

#include "runs/runs_fixture.hpp"

namespace ostrel {
namespace {

using namespace testing_runs;

class ChecksTest : public RunsFixture {
 protected:
  std::size_t request_folders() {
    std::size_t count = 0;
    for (const auto& entry :
         fs::directory_iterator(workspace() / ".vorn-graph-ostrel" / "requests")) {
      (void)entry;
      ++count;
    }
    return count;
  }

  static Json executors(std::size_t count) {
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(i == 0 ? "local" : "ssh:gpu-box");
    return list;
  }
};

TEST_F(ChecksTest, ValidateAndPreflightAgainstTheRuntime) {
  use_fake();
  auto validated = check_graph(*service_, Json{{"mode", "validate"}, {"graph", text_graph()}});
  ASSERT_TRUE(validated.has_value()) << validated.error();
  EXPECT_EQ((*validated)["exit_code"], 0);
  EXPECT_EQ((*validated)["result"]["status"], "ok");
  EXPECT_EQ((*validated)["stdout"], "");

  auto preflight = check_graph(
      *service_, Json{{"mode", "preflight"}, {"graph", text_graph()}, {"executor", "ssh:gpu-box"}});
  ASSERT_TRUE(preflight.has_value()) << preflight.error();
  EXPECT_EQ((*preflight)["result"]["status"], "ok");

  const auto calls = read_args_log(args_log_);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].size(), 6u);  // graph validate G --inputs-json I --json
  EXPECT_EQ(calls[0].back(), "--json");
  EXPECT_EQ(calls[1][5], "--executor");
  EXPECT_EQ(calls[1][6], "ssh:gpu-box");
  // The request files hold what was sent.
  EXPECT_EQ(Json::parse(read_text(calls[0][2])), text_graph());
  EXPECT_EQ(Json::parse(read_text(calls[0][4])), Json::object());
}

TEST_F(ChecksTest, FailingRuntimeIsADocumentNotAnError) {
  use_fake({{"FAKE_VORN_DIAGNOSTICS", "error"}});
  auto document = check_graph(*service_, Json{{"mode", "validate"}, {"graph", text_graph()}});
  ASSERT_TRUE(document.has_value()) << document.error();
  EXPECT_EQ((*document)["exit_code"], 1);
  EXPECT_EQ((*document)["result"]["status"], "invalid");
}

TEST_F(ChecksTest, ExecutorIsReadOnlyInPreflight) {
  use_fake();
  struct Case {
    Json request;
    std::optional<std::string> executor;  // none: no "--executor" at all
  };
  const std::vector<Case> cases = {
      {Json{{"mode", "validate"}, {"graph", text_graph()}, {"executor", 42}}, std::nullopt},
      {Json{{"mode", "validate"}, {"graph", text_graph()}, {"executor", ""}}, std::nullopt},
      {Json{{"mode", "preflight"}, {"graph", text_graph()}, {"executor", 42}}, "local"},
      {Json{{"mode", "preflight"}, {"graph", text_graph()}}, "local"},
  };
  for (const Case& c : cases) {
    fs::remove(args_log_);
    auto document = check_graph(*service_, c.request);
    ASSERT_TRUE(document.has_value()) << c.request.dump() << ": " << document.error();
    const auto calls = read_args_log(args_log_);
    ASSERT_EQ(calls.size(), 1u);
    const auto& argv = calls[0];
    const auto flag = std::find(argv.begin(), argv.end(), "--executor");
    if (c.executor) {
      ASSERT_NE(flag, argv.end()) << c.request.dump();
      EXPECT_EQ(*(flag + 1), *c.executor);
    } else {
      EXPECT_EQ(flag, argv.end()) << c.request.dump();
    }
  }
}

TEST_F(ChecksTest, CheckRefusalsInOrder) {
  use_fake();
  struct Case {
    Json request;
    std::string message;
    std::size_t folders_made;  // request folders left behind
  };
  const std::vector<Case> cases = {
      {"text", "check request must be an object", 0},
      {Json::object(), "mode must be a non-empty string", 0},
      {Json{{"mode", ""}}, "mode must be a non-empty string", 0},
      {Json{{"mode", 1}}, "mode must be a non-empty string", 0},
      {Json{{"mode", "Validate"}, {"graph", text_graph()}},
       "check mode must be validate or preflight", 0},
      {Json{{"mode", "run"}}, "check mode must be validate or preflight", 0},
      {Json{{"mode", "validate"}, {"graph", "x"}}, "graph must be an object", 1},
      {Json{{"mode", "validate"}, {"graph", text_graph()}, {"inputs", nullptr}},
       "inputs must be an object", 1},
      {Json{{"mode", "preflight"}, {"graph", text_graph()}, {"executor", ""}},
       "executor must be a non-empty string", 1},
  };
  for (const Case& c : cases) {
    const std::size_t before = request_folders();
    auto document = check_graph(*service_, c.request);
    ASSERT_FALSE(document.has_value()) << c.request.dump();
    EXPECT_EQ(document.error(), c.message) << c.request.dump();
    EXPECT_EQ(request_folders() - before, c.folders_made) << c.request.dump();
  }
  EXPECT_FALSE(fs::exists(args_log_));  // the runtime never ran
}

TEST_F(ChecksTest, RuntimeNotConfiguredOrNotStartable) {
  const Json request = {{"mode", "validate"}, {"graph", text_graph()}};
  EXPECT_EQ(check_graph(*service_, request).error(),
            "vorn.run is not configured; open Desktop Settings to locate it");
  EXPECT_EQ(
      compare_preflight(*service_, Json{{"graph", text_graph()}, {"executors", {"local"}}}).error(),
      "vorn.run is not configured; open Desktop Settings to locate it");
  set_runtime(root_ / "missing-runtime");
  EXPECT_EQ(check_graph(*service_, request).error(), "No such file or directory (os error 2)");
}

TEST_F(ChecksTest, ComparisonBoundsOnExecutors) {
  use_fake();
  const std::string bounds = "executors must contain between 1 and 16 executor references";
  const std::vector<std::pair<Json, std::optional<std::size_t>>> cases = {
      {executors(1), 1},
      {executors(16), 16},
      {executors(0), std::nullopt},
      {executors(17), std::nullopt},
      {Json("local"), std::nullopt},
      {Json(), std::nullopt},  // missing
  };
  for (const auto& [list, accepted] : cases) {
    fs::remove(args_log_);
    Json request = {{"graph", text_graph()}};
    if (!list.is_null()) request["executors"] = list;
    auto reply = compare_preflight(*service_, request);
    if (!accepted) {
      ASSERT_FALSE(reply.has_value()) << list.dump();
      EXPECT_EQ(reply.error(), bounds);
      EXPECT_FALSE(fs::exists(args_log_));
      continue;
    }
    ASSERT_TRUE(reply.has_value()) << reply.error();
    const Json& comparisons = (*reply)["comparisons"];
    ASSERT_EQ(comparisons.size(), *accepted);
    for (std::size_t i = 0; i < *accepted; ++i) {
      EXPECT_EQ(comparisons[i]["executor"], list[i]);
      EXPECT_EQ(comparisons[i]["document"]["result"]["status"], "ok");
    }
    const auto calls = read_args_log(args_log_);
    ASSERT_EQ(calls.size(), *accepted);
    // One request folder serves every target.
    for (const auto& call : calls) EXPECT_EQ(call[2], calls[0][2]);
  }
}

TEST_F(ChecksTest, ComparisonStopsAtABadReference) {
  use_fake();
  auto reply = compare_preflight(
      *service_, Json{{"graph", text_graph()}, {"executors", {"local", "", "ssh:gpu-box"}}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "executor references must be non-empty strings");
  const auto calls = read_args_log(args_log_);
  ASSERT_EQ(calls.size(), 1u);  // the local preflight ran; the third target never did
  EXPECT_EQ(calls[0][6], "local");

  EXPECT_EQ(compare_preflight(*service_, Json{{"graph", text_graph()}, {"executors", {7}}}).error(),
            "executor references must be non-empty strings");
}

TEST_F(ChecksTest, ComparisonRequestRules) {
  use_fake();
  EXPECT_EQ(compare_preflight(*service_, Json::array()).error(),
            "preflight comparison must be an object");
  // Graph and inputs are checked before the executors.
  EXPECT_EQ(compare_preflight(*service_, Json{{"executors", 3}}).error(),
            "graph must be an object");
  EXPECT_EQ(compare_preflight(*service_, Json{{"graph", text_graph()}, {"inputs", 1}}).error(),
            "inputs must be an object");
}

TEST_F(ChecksTest, ComparisonKeepsEachTargetsDocument) {
  use_fake();
  auto reply = compare_preflight(
      *service_, Json{{"graph", text_graph()}, {"executors", {"relay:studio", "ssh:nowhere"}}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  const Json& comparisons = (*reply)["comparisons"];
  EXPECT_EQ(comparisons[0]["document"]["exit_code"], 0);
  EXPECT_EQ(comparisons[1]["document"]["exit_code"], 1);  // an unknown executor
  EXPECT_NE(comparisons[1]["document"]["stderr"].get<std::string>().find("unknown executor"),
            std::string::npos);
}

}  // namespace
}  // namespace ostrel
