#include "services/service_verify.hpp"

#include <gtest/gtest.h>

#include "runs/runs_fixture.hpp"

namespace ostrel {
namespace {

using namespace testing_runs;

class VerifyTest : public RunsFixture {
 protected:
  // A runtime whose preflight is ok and whose run writes `outputs` as the manifest's outputs
  // and `message` into "outputs/message.json".
  void use_runtime_writing(const std::string& outputs, const std::string& message) {
    write_text(root_ / "manifest.json", "{\"outputs\": " + outputs + "}");
    write_text(root_ / "message.json", message);
    use_script(
        "case \"$1 $2\" in\n"
        "'graph preflight') echo '{\"status\":\"ok\"}';;\n"
        "'graph run') mkdir -p \"$7/outputs\"\n"
        "  cp " +
        shell_quote((root_ / "manifest.json").string()) +
        " \"$7/run.json\"\n"
        "  cp " +
        shell_quote((root_ / "message.json").string()) +
        " \"$7/outputs/message.json\";;\n"
        "esac\n");
  }

  static constexpr const char* kDeclared =
      R"([{"name": "message", "path": "outputs/message.json"}])";
};

TEST_F(VerifyTest, VerifiesAgainstTheRuntime) {
  use_fake();
  auto reply = verify_local(service_);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ((*reply)["verified"], true);
  EXPECT_EQ((*reply)["message"], "Graph Ostrel runs locally.");
  const std::string id = (*reply)["run_id"];
  EXPECT_EQ((*reply)["inspection"]["id"], id);
  EXPECT_EQ((*reply)["inspection"]["state"], "finished");
  EXPECT_TRUE((*reply)["inspection"].contains("manifest"));
  const RunRecord run = record(id);
  EXPECT_EQ((*reply)["run_directory"], run.run_directory);
  EXPECT_EQ(fs::path(run.run_directory).filename(), "local-verification-" + id);
  // The run left its traces: the record file and the run request.
  EXPECT_EQ(Json::parse(read_text(run.graph_path)), verification_graph());
  EXPECT_TRUE(fs::is_regular_file(run_records_dir(workspace()) / (id + ".json")));
  // The keys come out sorted.
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"inspection", "message", "run_directory", "run_id",
                                            "verified"}));
}

TEST(VerificationGraphTest, HoldsTheBuiltInGraphWordForWord) {
  EXPECT_EQ(verification_graph(), Json::parse(R"({
    "schema_version": 1, "kind": "vorn.run/workflow-graph", "name": "Local verification",
    "inputs": {},
    "nodes": [
      {"id": "subject", "kind": "text.value", "arguments": {"value": "Graph Ostrel"}},
      {"id": "action", "kind": "text.value", "arguments": {"value": "runs locally."}},
      {"id": "message", "kind": "text.join", "arguments": {
        "parts": [{"$ref": "nodes.subject.outputs.text"}, {"$ref": "nodes.action.outputs.text"}],
        "separator": " "}}
    ],
    "outputs": {"message": {"$ref": "nodes.message.outputs.text"}}
  })"));
}

TEST_F(VerifyTest, PreflightThatIsNotOkCarriesTheDocument) {
  use_fake({{"FAKE_VORN_CHECK_STATUS", "blocked"}});
  auto reply = verify_local(service_);
  ASSERT_FALSE(reply.has_value());
  const std::string prefix = "Local verification preflight failed: ";
  ASSERT_TRUE(reply.error().starts_with(prefix)) << reply.error();
  const Json document = Json::parse(reply.error().substr(prefix.size()));
  EXPECT_EQ(document["exit_code"], 0);
  EXPECT_EQ(document["result"]["status"], "blocked");
  EXPECT_TRUE(service_->runs.empty());  // no run was started

  use_fake({{"FAKE_VORN_EXIT_GRAPH_PREFLIGHT", "3"}});
  reply = verify_local(service_);
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with(prefix + "{\"exit_code\":3,")) << reply.error();
}

TEST_F(VerifyTest, FailedRunCarriesItsStandardError) {
  use_fake({{"FAKE_VORN_FAIL_GRAPH_RUN", "1"}, {"FAKE_VORN_STDERR_GRAPH_RUN", ""}});
  EXPECT_EQ(verify_local(service_).error(), "Local verification failed: ");
  use_fake({{"FAKE_VORN_FAIL_NODE", "action"}});
  const std::string error = verify_local(service_).error();
  EXPECT_TRUE(error.starts_with("Local verification failed: ")) << error;
  EXPECT_NE(error.find("node action failed"), std::string::npos) << error;
}

TEST_F(VerifyTest, GivesUpWaitingButLeavesTheRunGoing) {
  use_fake({{"FAKE_VORN_RUN_DELAY_MS", "400"}});
  auto reply = verify_local(service_, VerifyPolling{3, std::chrono::milliseconds(10)});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "Local verification is still running. Inspect its run in Ostrel.");
  ASSERT_EQ(service_->runs.size(), 1u);
  std::string id;
  service_->runs.for_each([&](const RunRecord& run) { id = run.id; });
  EXPECT_EQ(wait_for_worker(id).state, RunState::finished);  // not cancelled
}

TEST_F(VerifyTest, ChecksWhatTheRunDeclaredAndWrote) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {R"([{"name": "other", "path": "outputs/message.json"}])", "\"Graph Ostrel runs locally.\"",
       "Local verification did not declare its message output"},
      {R"({"name": "message"})", "\"Graph Ostrel runs locally.\"",
       "Local verification did not declare its message output"},
      {R"([{"name": "message"}])", "\"Graph Ostrel runs locally.\"",
       "Local verification output has no path"},
      {R"([{"name": "message", "path": 3}])", "\"Graph Ostrel runs locally.\"",
       "Local verification output has no path"},
      {kDeclared, "\"Graph Ostrel runs locally\"", "Local verification output did not match"},
      {kDeclared, "[\"Graph Ostrel runs locally.\"]", "Local verification output did not match"},
      {R"([{"name": "message", "path": "../message.json"}])", "\"Graph Ostrel runs locally.\"",
       "invalid artifact path"},
  };
  for (const auto& [outputs, message, error] : cases) {
    use_runtime_writing(outputs, message);
    auto reply = verify_local(service_);
    ASSERT_FALSE(reply.has_value()) << outputs << " " << message;
    EXPECT_EQ(reply.error(), error) << outputs << " " << message;
  }
}

TEST_F(VerifyTest, MessageFileMustBeOneJsonText) {
  use_runtime_writing(kDeclared, "Graph Ostrel runs locally.");  // no JSON quotes
  auto reply = verify_local(service_);
  ASSERT_FALSE(reply.has_value());
  EXPECT_NE(reply.error().find("line 1"), std::string::npos) << reply.error();

  use_runtime_writing(kDeclared, "\"Graph Ostrel runs locally.\"\n");
  reply = verify_local(service_);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ((*reply)["inspection"]["artifacts"][0]["path"], "outputs/message.json");
}

TEST_F(VerifyTest, RuntimeNotConfigured) {
  EXPECT_EQ(verify_local(service_).error(),
            "vorn.run is not configured; open Desktop Settings to locate it");
}

}  // namespace
}  // namespace ostrel
