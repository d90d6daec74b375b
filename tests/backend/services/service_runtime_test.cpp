#include "services/service_runtime.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/service_checks.hpp"
#include "services/service_config.hpp"
#include "services/service_paths.hpp"
#include "services/service_support.hpp"
#include "support/test_support.hpp"

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using testing::fake_runtime;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_script;
using testing::write_text;

// Runs `body` on another thread; a call that never returns (a pipe deadlock) fails the suite
// instead of hanging it.
template <class F>
auto finishing(F body) {
  auto future = std::async(std::launch::async, body);
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the child's output was never drained";
    std::_Exit(1);
  }
  return future.get();
}

class RunProgramCaptured : public ::testing::Test {
 protected:
  void SetUp() override { service = testing::make_service(dir.path() / "app"); }
  Result<CommandOutcome> run(const std::string& body, std::vector<std::string> args = {}) {
    fs::path script = write_script(dir.path() / "child.sh", body);
    return run_program_captured(*service, script, args, CommandKind::transfer);
  }
  TempDir dir;
  ServicePtr service;
};

TEST_F(RunProgramCaptured, DrainsBothPipesTogether) {
  // Each stream gets far more than a pipe holds while the other is still open; a reader that
  // drains one stream to its end first would wait for ever.
  auto outcome = finishing([&] {
    return run("head -c 1500000 /dev/zero | tr '\\000' e >&2\n"
               "head -c 1500000 /dev/zero | tr '\\000' o\n"
               "head -c 1500000 /dev/zero | tr '\\000' E >&2\n"
               "printf end");
  });
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->stdout_text.size(), 1500003u);
  EXPECT_EQ(outcome->stdout_text, std::string(1500000, 'o') + "end");
  EXPECT_EQ(outcome->stderr_text, std::string(1500000, 'e') + std::string(1500000, 'E'));
  EXPECT_EQ(outcome->exit_code, 0);
}

TEST_F(RunProgramCaptured, StandardInputIsEmpty) {
  auto outcome = finishing([&] { return run("if read line; then echo \"got $line\"; else echo eof; fi; cat"); });
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->stdout_text, "eof\n");
}

TEST_F(RunProgramCaptured, RunsInTheWorkspaceWithArgumentsAndEnvironmentUnchanged) {
  ScopedEnv marker("OSTREL_TEST_MARKER", "inherited value");
  auto outcome = run("pwd -P; printf '[%s]' \"$@\"; echo; echo \"$OSTREL_TEST_MARKER\"",
                     {"a b", "", "--json", "é"});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->stdout_text,
            workspace_root(*service).string() + "\n[a b][][--json][é]\ninherited value\n");
}

TEST_F(RunProgramCaptured, ExitCodes) {
  struct Case {
    std::string body;
    int exit_code;
    std::string stderr_text;  // a signal is named on the last line
  };
  for (const auto& [body, exit_code, stderr_text] :
       {Case{"exit 0", 0, ""}, Case{"exit 3", 3, ""}, Case{"exit 255", 255, ""},
        Case{"echo partial; kill -9 $$", -1, "`child.sh` ended by signal 9 (SIGKILL)\n"},
        Case{"echo oops >&2; kill -TERM $$", -1, "oops\n`child.sh` ended by signal 15 (SIGTERM)\n"},
        Case{"printf oops >&2; kill -SEGV $$", -1,
             "oops\n`child.sh` ended by signal 11 (SIGSEGV)\n"}}) {
    auto outcome = run(body);
    ASSERT_TRUE(outcome) << body << ": " << outcome.error();
    EXPECT_EQ(outcome->exit_code, exit_code) << body;
    EXPECT_EQ(outcome->stderr_text, stderr_text) << body;
  }
}

TEST_F(RunProgramCaptured, OutputIsDecodedLossily) {
  auto outcome = run("printf 'ok\\377\\376\\303'; printf 'caf\\303\\251' >&2");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->stdout_text, "ok\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(outcome->stderr_text, "caf\xC3\xA9");
}

TEST_F(RunProgramCaptured, ChildThatCannotStartGivesTheSystemText) {
  write_text(dir.path() / "plain", "not executable");
  auto missing = run_program_captured(*service, dir.path() / "missing", {}, CommandKind::transfer);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto plain = run_program_captured(*service, dir.path() / "plain", {}, CommandKind::transfer);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "Permission denied (os error 13)");

  // A program given as a bare name is used unchanged: no PATH search.
  auto bare = run_program_captured(*service, "sh", {"-c", "exit 0"}, CommandKind::transfer);
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), "No such file or directory (os error 2)");
}

TEST_F(RunProgramCaptured, MissingWorkspaceMeansTheChildCannotStart) {
  fs::remove_all(workspace_root(*service));
  auto outcome = run("exit 0");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "No such file or directory (os error 2)");
}

TEST_F(RunProgramCaptured, WaitsForGrandchildrenHoldingThePipes) {
  ScopedEnv grandchild("FAKE_VORN_GRANDCHILD_MS_PLUGIN_LIST", "300");
  auto outcome = finishing([&] { return run_runtime_command(*service, {"plugin", "list", "--json"}, CommandKind::probe); });
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_THAT(outcome->stderr_text, HasSubstr("grandchild "));
  EXPECT_TRUE(parse_json(outcome->stdout_text));
}

// A runtime that exits at once but leaves a descendant holding its pipes for ten minutes: the
// command answers once the runtime has ended and a short grace has passed, and the descendant
// is ended with it.
TEST_F(RunProgramCaptured, ADescendantHoldingThePipesNeitherStallsNorOutlivesTheCommand) {
  service->limits.probe_time = std::chrono::seconds(5);
  const Json graph = Json::parse(R"({
    "schema_version": 1, "kind": "vorn.run/workflow-graph", "name": "Held", "inputs": {},
    "nodes": [{"id": "hello", "kind": "text.value", "arguments": {"value": "hi"}}],
    "outputs": {"message": {"$ref": "nodes.hello.outputs.text"}}
  })");
  struct Case {
    const char* variable;
    std::function<Result<CommandOutcome>()> call;
  };
  const Case cases[] = {
      {"FAKE_VORN_GRANDCHILD_MS_GRAPH_CATALOG",
       [&] { return run_runtime_command(*service, {"graph", "catalog", "--json"}, CommandKind::probe); }},
      {"FAKE_VORN_GRANDCHILD_MS_PLUGIN_LIST",
       [&] { return run_runtime_command(*service, {"plugin", "list", "--json"}, CommandKind::probe); }},
      {"FAKE_VORN_GRANDCHILD_MS_GRAPH_VALIDATE",
       [&]() -> Result<CommandOutcome> {
         auto document = check_graph(*service, Json{{"mode", "validate"}, {"graph", graph}});
         if (!document) return fail(document.error());
         return CommandOutcome{"", (*document)["stderr"], (*document)["exit_code"]};
       }},
  };
  for (const auto& [variable, call] : cases) {
    SCOPED_TRACE(variable);
    ScopedEnv grandchild(variable, "600000");
    auto outcome = finishing(call);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exit_code, 0) << outcome->stderr_text;
    const auto descendant = testing::fake_grandchild(outcome->stderr_text);
    ASSERT_TRUE(descendant) << outcome->stderr_text;
    EXPECT_FALSE(testing::outlives(*descendant)) << "the descendant outlived the command";
  }
}

TEST_F(RunProgramCaptured, AProbeThatHangsIsStopped) {
  service->limits.probe_time = std::chrono::milliseconds(300);
  const fs::path pid_file = dir.path() / "pid";
  const fs::path script = write_script(dir.path() / "hang.sh", "echo $$ > '" + pid_file.string() +
                                                                   "'\nexec sleep 60");
  const auto began = std::chrono::steady_clock::now();
  auto probe = finishing([&] {
    return run_program_captured(*service, script, {"graph", "catalog", "--json"}, CommandKind::probe);
  });
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(), "`hang.sh graph catalog` did not answer within 300 ms and was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  const pid_t pid = std::stoi(read_text(pid_file));
  EXPECT_NE(::kill(pid, 0), 0) << "the probe is still running";

  // A transfer has no time limit.
  auto work = run_program_captured(*service, write_script(dir.path() / "slow.sh", "sleep 1; echo done"),
                                   {}, CommandKind::transfer);
  ASSERT_TRUE(work) << work.error();
  EXPECT_EQ(work->stdout_text, "done\n");
}

TEST_F(RunProgramCaptured, OutputPastTheLimitFailsTheCommand) {
  service->limits.output_bytes = 1 << 20;
  for (const auto& [body, stream] : {std::pair{"exec head -c 3000000 /dev/zero", "standard output"},
                                     std::pair{"exec head -c 3000000 /dev/zero >&2", "standard error"}}) {
    auto outcome = finishing([&] { return run(body, {"plugin", "list"}); });
    ASSERT_FALSE(outcome) << stream;
    EXPECT_EQ(outcome.error(),
              std::string("`child.sh plugin list` printed more than 1 MiB on ") + stream +
                  " and was stopped");
  }
  auto exact = run("exec head -c 1048576 /dev/zero");
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->stdout_text.size(), 1048576u);
}

TEST_F(RunProgramCaptured, NulInAWordIsRefused) {
  auto outcome = run("exit 0", {std::string("a\0b", 3)});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "a command-line word contains a NUL byte");
}

TEST(RunRuntimeCommand, NeedsAConfiguredRuntime) {
  TempDir dir;
  auto service = testing::make_service(dir.path(), std::nullopt);
  auto outcome = run_runtime_command(*service, {"plugin", "list", "--json"}, CommandKind::probe);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "vorn.run is not configured; open Desktop Settings to locate it");
}

// ---- the command document ----

struct DocumentCase {
  std::string name;
  std::string stdout_text;
  std::string document;
};

class CommandDocument : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(CommandDocument, FromOutcome) {
  CommandOutcome outcome{GetParam().stdout_text, "warn\n", 2};
  EXPECT_EQ(compact_json(command_outcome_json(outcome).value()), GetParam().document);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandDocument,
    ::testing::Values(
        DocumentCase{"ObjectAndNewline", "{\"b\":1,\"a\":[true]}\n",
                     R"({"exit_code":2,"result":{"a":[true],"b":1},"stderr":"warn\n","stdout":""})"},
        DocumentCase{"OnlyWhiteSpace", " \n\t", R"({"exit_code":2,"result":null,"stderr":"warn\n","stdout":" \n\t"})"},
        DocumentCase{"Empty", "", R"({"exit_code":2,"result":null,"stderr":"warn\n","stdout":""})"},
        DocumentCase{"NullLiteral", "null\n", R"({"exit_code":2,"result":null,"stderr":"warn\n","stdout":""})"},
        DocumentCase{"TrailingText", "{\"a\":1} trailing\n",
                     R"({"exit_code":2,"result":null,"stderr":"warn\n","stdout":"{\"a\":1} trailing\n"})"},
        DocumentCase{"PlainText", "hello", R"({"exit_code":2,"result":null,"stderr":"warn\n","stdout":"hello"})"},
        DocumentCase{"Scalar", "  42  ", R"({"exit_code":2,"result":42,"stderr":"warn\n","stdout":""})"},
        DocumentCase{"Double", "1.0", R"({"exit_code":2,"result":1.0,"stderr":"warn\n","stdout":""})"}),
    [](const auto& info) { return info.param.name; });

TEST(CommandDocumentTail, LongStreamsKeepTheirTail) {
  std::string euro = "x";
  for (int i = 0; i < 23333; ++i) euro += "\xE2\x82\xAC";  // 70,000 bytes
  Json document = command_outcome_json(CommandOutcome{euro, euro, -1}).value();
  EXPECT_EQ(document["exit_code"], -1);
  for (const char* stream : {"stderr", "stdout"}) {
    const auto& tail = document[stream].get_ref<const std::string&>();
    EXPECT_EQ(tail.size(), 65535u) << stream;
    EXPECT_EQ(tail.substr(0, 3), "\xE2\x82\xAC") << stream;
    EXPECT_TRUE(euro.ends_with(tail)) << stream;
  }
  std::string exact(65536, 'y');
  EXPECT_EQ(command_outcome_json(CommandOutcome{"", exact, 0}).value()["stderr"], exact);
}

TEST(CommandDocumentTail, HugeJsonStaysWholeInResult) {
  std::string big = "[\"" + std::string(100000, 'z') + "\"]";
  Json document = command_outcome_json(CommandOutcome{big, "", 0}).value();
  EXPECT_EQ(document["result"][0].get_ref<const std::string&>().size(), 100000u);
  EXPECT_EQ(document["stdout"], "");
}

TEST(CommandValueDocument, IsAReadyValue) {
  EXPECT_EQ(compact_json(command_value_document(Json::object({{"templates", Json::array()}}))),
            R"({"exit_code":0,"result":{"templates":[]},"stderr":"","stdout":""})");
}

TEST(FindCatalogEntry, MatchesObjectsByStringId) {
  Json entries = Json::parse(R"([1, "acme", {"id": 7}, {"name": "acme"}, {"id": "acme.denoise"}])");
  EXPECT_TRUE(find_catalog_entry(entries, "acme.denoise"));
  EXPECT_FALSE(find_catalog_entry(entries, "acme"));
  EXPECT_FALSE(find_catalog_entry(entries, "7"));
  EXPECT_FALSE(find_catalog_entry(Json(), "acme.denoise"));
  EXPECT_FALSE(find_catalog_entry(Json::object({{"id", "acme.denoise"}}), "acme.denoise"));
}

TEST(PluginReplyJson, ErrorPassesThrough) {
  auto reply = plugin_reply_json(fail("cannot start"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "cannot start");
  EXPECT_EQ(plugin_reply_json(CommandOutcome{"{}", "", 1}).value()["exit_code"], 1);
}

// ---- the two plugin commands against a recording runtime ----

class Plugins : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path runtime = write_script(
        dir.path() / "vorn.run",
        "echo \"$*\" >> '" + log().string() + "'\n"
        "if [ \"$1 $2\" = 'plugin list' ]; then printf '%s' \"$PLUGIN_LIST\"; exit \"${PLUGIN_LIST_EXIT:-0}\"; fi\n"
        "echo \"plan for $3\"; echo 'install warning' >&2; exit \"${PLUGIN_INSTALL_EXIT:-0}\"");
    service = testing::make_service(dir.path() / "app", runtime);
  }
  fs::path log() const { return dir.path() / "calls.log"; }
  std::string calls() const { return fs::exists(log()) ? read_text(log()) : ""; }

  TempDir dir;
  ServicePtr service;
  ScopedEnv list{"PLUGIN_LIST", R"({"plugins":[{"id":"acme.denoise","installed":false},{"id":"vorn.comfy-bridge"}]})"};
};

TEST_F(Plugins, ListIsTheDocumentWhateverTheExitCode) {
  ScopedEnv exit_code("PLUGIN_LIST_EXIT", "5");
  auto listed = list_plugins(*service);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["exit_code"], 5);
  EXPECT_EQ((*listed)["result"]["plugins"][0]["id"], "acme.denoise");
  EXPECT_EQ(calls(), "plugin list --json\n");
}

TEST_F(Plugins, SetupConfirmsOnlyWithTheBooleanTrue) {
  struct Case {
    Json confirmed;
    std::string install;
  };
  for (const auto& [confirmed, install] : {Case{Json(true), "plugin install acme.denoise --yes"},
                                           Case{Json("true"), "plugin install acme.denoise"},
                                           Case{Json(1), "plugin install acme.denoise"},
                                           Case{Json(false), "plugin install acme.denoise"},
                                           Case{Json(), "plugin install acme.denoise"}}) {
    fs::remove(log());
    Json request = Json::object({{"id", "acme.denoise"}});
    if (!confirmed.is_null()) request["confirmed"] = confirmed;
    auto reply = setup_plugin(*service, request);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(calls(), "plugin list --json\n" + install + "\n") << confirmed.dump();
    EXPECT_EQ(compact_json(*reply),
              R"({"exit_code":0,"result":null,"stderr":"install warning\n","stdout":"plan for acme.denoise\n"})");
  }
}

TEST_F(Plugins, InstallFailureIsStillADocument) {
  ScopedEnv exit_code("PLUGIN_INSTALL_EXIT", "1");
  auto reply = setup_plugin(*service, Json::parse(R"({"id":"vorn.comfy-bridge","confirmed":true})"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["exit_code"], 1);
}

TEST_F(Plugins, RequestChecksComeBeforeAnyChild) {
  struct Case {
    Json request;
    std::string error;
  };
  for (const auto& [request, error] : {
           Case{Json("acme.denoise"), "plugin setup must be an object"},
           Case{Json::array(), "plugin setup must be an object"},
           Case{Json::object(), "id must be a non-empty string"},
           Case{Json::object({{"id", ""}}), "id must be a non-empty string"},
           Case{Json::object({{"id", 3}}), "id must be a non-empty string"},
           Case{Json::object({{"id", "Acme.Denoise"}}), "invalid model id: Acme.Denoise"},
           Case{Json::object({{"id", "acme/denoise"}}), "invalid model id: acme/denoise"},
       }) {
    auto reply = setup_plugin(*service, request);
    ASSERT_FALSE(reply) << request.dump();
    EXPECT_EQ(reply.error(), error);
  }
  EXPECT_EQ(calls(), "");
}

TEST_F(Plugins, OnlyCatalogPluginsAreInstalled) {
  const std::string not_in_catalog = "Select a plugin from the official runtime catalog";
  struct Case {
    std::string list;
    std::string exit_code;
    std::string error;
  };
  for (const auto& [list, exit_code, error] : {
           Case{R"({"plugins":[{"id":"vorn.comfy-bridge"}]})", "0", not_in_catalog},
           Case{R"({"plugins":[{"id":"acme.denoise"}]})", "1", not_in_catalog},
           Case{R"({"plugins":{"acme.denoise":{}}})", "0", not_in_catalog},
           Case{R"({"items":[{"id":"acme.denoise"}]})", "0", not_in_catalog},
           Case{R"([{"id":"acme.denoise"}])", "0", not_in_catalog},
       }) {
    fs::remove(log());
    ScopedEnv listed("PLUGIN_LIST", list);
    ScopedEnv code("PLUGIN_LIST_EXIT", exit_code);
    auto reply = setup_plugin(*service, Json::parse(R"({"id":"acme.denoise","confirmed":true})"));
    ASSERT_FALSE(reply) << list;
    EXPECT_EQ(reply.error(), error) << list;
    EXPECT_EQ(calls(), "plugin list --json\n") << list;
  }
}

TEST_F(Plugins, ListThatIsNotJsonGivesTheReadersErrorBeforeTheExitCode) {
  ScopedEnv listed("PLUGIN_LIST", "plugins: acme.denoise");
  ScopedEnv code("PLUGIN_LIST_EXIT", "1");
  auto reply = setup_plugin(*service, Json::parse(R"({"id":"acme.denoise"})"));
  ASSERT_FALSE(reply);
  EXPECT_THAT(reply.error(), HasSubstr("line 1, column"));
  EXPECT_THAT(reply.error(), ::testing::Not(HasSubstr("Select a plugin")));
}

TEST(PluginsAgainstFake, ListAndReviewThenInstall) {
  TempDir dir;
  ScopedEnv state("FAKE_VORN_STATE_DIR", (dir.path() / "state").string());
  auto service = testing::make_service(dir.path() / "app", fake_runtime());
  auto listed = list_plugins(*service);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["exit_code"], 0);
  EXPECT_TRUE(find_catalog_entry((*listed)["result"]["plugins"], "acme.denoise"));

  auto plan = setup_plugin(*service, Json::parse(R"({"id":"acme.denoise"})"));
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ((*plan)["exit_code"], 0);
  EXPECT_NE((*plan)["stdout"], "");

  auto installed = setup_plugin(*service, Json::parse(R"({"id":"acme.denoise","confirmed":true})"));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_THAT((*installed)["stdout"].get<std::string>(), HasSubstr("Installed acme.denoise"));

  auto unknown = setup_plugin(*service, Json::parse(R"({"id":"no.such-plugin"})"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Select a plugin from the official runtime catalog");
}

}  // namespace
}  // namespace ostrel
