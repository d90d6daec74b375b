#include "services/service_discovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/service_config.hpp"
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

const std::string kTooOld = "Graph Ostrel requires vorn.run 0.24.0 or newer";
const std::string kNoCatalog = "Runtime did not return a JSON graph catalog";
const std::string kNoContract = "Runtime does not support the Ostrel graph contract";

// ---- version rule ----

struct VersionCase {
  std::string text;
  std::optional<VersionTriple> version;
};

class VersionRule : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionRule, FindsTheFirstWholeTriple) {
  EXPECT_EQ(parse_version_triple(GetParam().text), GetParam().version) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionRule,
    ::testing::Values(
        VersionCase{"0.24.0", VersionTriple{0, 24, 0}},
        VersionCase{"vorn.run 0.24.0", VersionTriple{0, 24, 0}},
        VersionCase{"vorn.run\t1.2.3\n", VersionTriple{1, 2, 3}},
        VersionCase{"vorn.run 0.100.0 (build 7)", VersionTriple{0, 100, 0}},
        VersionCase{"a 1.2.3 b 4.5.6", VersionTriple{1, 2, 3}},
        VersionCase{"v0.24.0 then 0.25.1", VersionTriple{0, 25, 1}},
        VersionCase{"4294967295.0.0", VersionTriple{4294967295u, 0, 0}},
        VersionCase{"007.08.09", VersionTriple{7, 8, 9}},
        VersionCase{"v0.24.0", std::nullopt}, VersionCase{"0.24.0-beta", std::nullopt},
        VersionCase{"0.24", std::nullopt}, VersionCase{"1.2.3.4", std::nullopt},
        VersionCase{"vorn.run/0.24.0", std::nullopt}, VersionCase{"", std::nullopt},
        VersionCase{"1..2.3", std::nullopt}, VersionCase{"0.24.0,", std::nullopt},
        // A run that does not fit makes the version unreadable, even with a later triple.
        VersionCase{"4294967296.0.0", std::nullopt},
        VersionCase{"0.99999999999.1 1.2.3", std::nullopt}));

TEST(CompatibilityManifest, IsTheEmbeddedDocument) {
  auto manifest = parse_json(compatibility_manifest_text());
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ((*manifest)["kind"], "vorn.run/graph-compatibility");
  EXPECT_EQ((*manifest)["components"][0]["id"], "vorn.run");
  EXPECT_EQ((*manifest)["components"][0]["minimum_version"], "0.24.0");
  EXPECT_EQ(compatibility_manifest_text().size(), 1802u);
}

// ---- probes against fake-vorn-run ----

struct ProbeCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> env;
  bool available;
  std::optional<std::string> version;
  std::optional<std::string> error;
};

class RuntimeProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(RuntimeProbe, ReportsVersionAndContract) {
  const ProbeCase& c = GetParam();
  std::vector<std::unique_ptr<ScopedEnv>> env;
  for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
  DesktopCommandStatus status = probe_runtime(fake_runtime(), true);
  EXPECT_EQ(status.path, fake_runtime().string());
  EXPECT_EQ(status.available, c.available);
  EXPECT_EQ(status.version, c.version);
  EXPECT_EQ(status.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RuntimeProbe,
    ::testing::Values(
        ProbeCase{"Default", {}, true, "vorn.run 0.24.3", std::nullopt},
        ProbeCase{"Minimum", {{"FAKE_VORN_VERSION_TEXT", "vorn.run 0.24.0"}}, true, "vorn.run 0.24.0", std::nullopt},
        ProbeCase{"NumbersNotText", {{"FAKE_VORN_VERSION_TEXT", "vorn.run 0.100.0"}}, true, "vorn.run 0.100.0", std::nullopt},
        ProbeCase{"Older", {{"FAKE_VORN_VERSION_TEXT", "vorn.run 0.23.9"}}, false, "vorn.run 0.23.9", kTooOld},
        ProbeCase{"LeadingLetter", {{"FAKE_VORN_VERSION_TEXT", "v0.24.0"}}, false, "v0.24.0", kTooOld},
        ProbeCase{"Suffix", {{"FAKE_VORN_VERSION_TEXT", "0.24.0-beta"}}, false, "0.24.0-beta", kTooOld},
        ProbeCase{"TwoNumbers", {{"FAKE_VORN_VERSION_TEXT", "0.24"}}, false, "0.24", kTooOld},
        ProbeCase{"OnStandardError", {{"FAKE_VORN_VERSION_STREAM", "stderr"}}, false, "", kTooOld},
        ProbeCase{"VersionFailsQuietly", {{"FAKE_VORN_FAIL_VERSION", "1"}, {"FAKE_VORN_STDERR_VERSION", ""}}, false, std::nullopt, ""},
        ProbeCase{"VersionFailsLoudly", {{"FAKE_VORN_FAIL_VERSION", "1"}, {"FAKE_VORN_STDERR_VERSION", "boom\n"}}, false, std::nullopt, "boom\n"},
        ProbeCase{"VersionKilled", {{"FAKE_VORN_SIGNAL_VERSION", "KILL"}}, false, std::nullopt,
                  "`fake-vorn-run --version` ended by signal 9 (SIGKILL)\n"},
        ProbeCase{"CatalogSchema2", {{"FAKE_VORN_CATALOG", "schema2"}}, false, "vorn.run 0.24.3", kNoContract},
        ProbeCase{"CatalogSchemaFloat", {{"FAKE_VORN_CATALOG", "schema-float"}}, false, "vorn.run 0.24.3", kNoContract},
        ProbeCase{"CatalogWithoutKind", {{"FAKE_VORN_CATALOG", "no-kind"}}, false, "vorn.run 0.24.3", kNoContract},
        ProbeCase{"CatalogWrongKind", {{"FAKE_VORN_CATALOG", "wrong-kind"}}, false, "vorn.run 0.24.3", kNoContract},
        ProbeCase{"CatalogExit1", {{"FAKE_VORN_EXIT_GRAPH_CATALOG", "1"}}, false, "vorn.run 0.24.3", kNoContract},
        ProbeCase{"CatalogText", {{"FAKE_VORN_CATALOG", "text"}}, false, "vorn.run 0.24.3", kNoCatalog},
        ProbeCase{"CatalogTextExit1", {{"FAKE_VORN_CATALOG", "text"}, {"FAKE_VORN_EXIT_GRAPH_CATALOG", "1"}}, false, "vorn.run 0.24.3", kNoCatalog},
        ProbeCase{"CatalogEmptyOutput", {{"FAKE_VORN_STDOUT_GRAPH_CATALOG", ""}}, false, "vorn.run 0.24.3", kNoCatalog},
        ProbeCase{"CatalogNullOutput", {{"FAKE_VORN_STDOUT_GRAPH_CATALOG", "null"}}, false, "vorn.run 0.24.3", kNoContract}),
    [](const auto& info) { return info.param.name; });

TEST(WorkflowToolsProbe, NeedsOnlyASuccessfulVersionCommand) {
  TempDir dir;
  struct Case {
    std::string body;
    bool available;
    std::optional<std::string> version;
    std::optional<std::string> error;
  };
  for (const auto& [body, available, version, error] : {
           Case{"echo '  tools 0.3.2  '", true, "tools 0.3.2", std::nullopt},
           Case{"echo 'tools 0.3.2' >&2", true, "tools 0.3.2", std::nullopt},
           Case{"echo out; echo err >&2", true, "out", std::nullopt},
           Case{"echo no-version-here", true, "no-version-here", std::nullopt},
           Case{"exit 0", true, "", std::nullopt},
           Case{"echo bad >&2; exit 3", false, std::nullopt, "bad\n"},
           Case{"exit 1", false, std::nullopt, ""},
       }) {
    fs::path tools = write_script(dir.path() / "tools", body);
    DesktopCommandStatus status = probe_runtime(tools, false);
    EXPECT_EQ(status.path, tools.string()) << body;
    EXPECT_EQ(status.available, available) << body;
    EXPECT_EQ(status.version, version) << body;
    EXPECT_EQ(status.error, error) << body;
  }
}

TEST(Probe, NothingConfigured) {
  DesktopCommandStatus runtime = probe_runtime(std::nullopt, true);
  EXPECT_FALSE(runtime.path);
  EXPECT_FALSE(runtime.available);
  EXPECT_FALSE(runtime.version);
  EXPECT_EQ(runtime.error, "Command has not been configured.");
  DesktopCommandStatus tools = probe_runtime(std::nullopt, false);
  EXPECT_FALSE(tools.path);
  EXPECT_FALSE(tools.version);
  EXPECT_FALSE(tools.error);
  EXPECT_EQ(compact_json(to_json(tools)), R"({"path":null,"available":false,"version":null,"error":null})");
}

TEST(Probe, ProgramThatCannotStartGivesTheSystemText) {
  TempDir dir;
  write_text(dir.path() / "plain", "not executable");
  DesktopCommandStatus missing = probe_runtime(dir.path() / "missing", true);
  EXPECT_EQ(missing.error, "No such file or directory (os error 2)");
  EXPECT_FALSE(missing.version);
  DesktopCommandStatus plain = probe_runtime(dir.path() / "plain", false);
  EXPECT_EQ(plain.error, "Permission denied (os error 13)");
  EXPECT_FALSE(plain.available);
}

TEST(Probe, RunsInTheApplicationsFolderWithTheExactArguments) {
  TempDir dir;
  fs::path log = dir.path() / "log";
  fs::path runtime = write_script(dir.path() / "vorn.run",
                                  "printf '%s|%s\\n' \"$(pwd -P)\" \"$*\" >> '" + log.string() + "'\n"
                                  "case \"$1\" in\n"
                                  "  --version) echo 'vorn.run 0.24.1' ;;\n"
                                  "  *) echo '{\"graph_schema_version\":1,\"graph_kind\":\"vorn.run/workflow-graph\"}' ;;\n"
                                  "esac");
  fs::path here = fs::canonical(fs::current_path());
  DesktopCommandStatus status = probe_runtime(runtime, true);
  EXPECT_TRUE(status.available) << status.error.value_or("");
  EXPECT_EQ(read_text(log), here.string() + "|--version\n" + here.string() + "|graph catalog --json\n");
}

TEST(Probe, TooOldRuntimeIsNotAskedForItsCatalog) {
  TempDir dir;
  fs::path log = dir.path() / "log";
  fs::path runtime = write_script(dir.path() / "vorn.run", "echo \"$*\" >> '" + log.string() + "'; echo 'vorn.run 0.1.0'");
  EXPECT_EQ(probe_runtime(runtime, true).error, kTooOld);
  EXPECT_EQ(read_text(log), "--version\n");
}

// ---- discovery ----

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(path_dir());
    fs::create_directories(home());
  }
  fs::path path_dir() const { return dir.path() / "path"; }
  fs::path home() const { return dir.path() / "home"; }
  fs::path bundle_helper() const { return home() / "Applications/VornRun.app/Contents/Helpers/vorn.run"; }

  TempDir dir;
  ScopedEnv path{"PATH", (dir.path() / "path").string()};
  ScopedEnv home_env{"HOME", (dir.path() / "home").string()};
};

TEST_F(Discovery, CandidatesInOrder) {
  fs::path on_path = write_script(path_dir() / "vorn-dataset-tools", "exit 0");
  std::vector<fs::path> expected{on_path,
                                 home() / ".local/bin/vorn-dataset-tools",
                                 home() / "bin/vorn-dataset-tools",
                                 "/Applications/VornRun.app/Contents/Helpers/vorn.run",
                                 bundle_helper(),
                                 "/opt/homebrew/bin/vorn-dataset-tools",
                                 "/usr/local/bin/vorn-dataset-tools"};
  EXPECT_EQ(discovery_candidates("vorn-dataset-tools"), expected);
}

TEST_F(Discovery, WithoutHomeOrPathHitOnlySystemCandidates) {
  ScopedEnv no_home("HOME", std::nullopt);
  std::vector<fs::path> expected{"/Applications/VornRun.app/Contents/Helpers/vorn.run",
                                 "/opt/homebrew/bin/vorn.run", "/usr/local/bin/vorn.run"};
  EXPECT_EQ(discovery_candidates("vorn.run"), expected);
}

TEST_F(Discovery, RuntimeCandidateFailingItsProbeIsSkipped) {
  write_script(path_dir() / "vorn.run", "echo 'vorn.run 0.1.0'");
  fs::create_directories(home() / ".local/bin/vorn.run");  // a folder, not a file
  fs::create_directories(home() / "bin");
  fs::copy_file(fake_runtime(), home() / "bin/vorn.run");
  EXPECT_EQ(discover_tool("vorn.run"), home() / "bin/vorn.run");
}

TEST_F(Discovery, NoCandidateGivesNone) {
  write_script(path_dir() / "vorn.run", "exit 1");
  EXPECT_EQ(discover_tool("vorn.run"), std::nullopt);
  EXPECT_EQ(discover_tool("vorn-dataset-tools"), std::nullopt);
}

TEST_F(Discovery, WorkflowToolsTakeTheFirstRegularFileEvenTheRuntimeBundle) {
  fs::create_directories(bundle_helper().parent_path());
  fs::copy_file(fake_runtime(), bundle_helper());
  EXPECT_EQ(discover_tool("vorn-dataset-tools"), bundle_helper());
  EXPECT_EQ(discover_tool("vorn.run"), bundle_helper());
  // Not probed: any regular file in an earlier place wins.
  write_text(home() / "bin/vorn-dataset-tools", "not even executable");
  EXPECT_EQ(discover_tool("vorn-dataset-tools"), home() / "bin/vorn-dataset-tools");
}

// ---- desktop status and discover_tools ----

TEST(DesktopStatus, CarriesTheApplicationFactsInOrder) {
  TempDir dir;
  auto service = testing::make_service(dir.path(), fake_runtime());
  DesktopStatus status = desktop_status(*service);
  EXPECT_EQ(status.app_version, "0.3.5");
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(status.platform, "linux");
  EXPECT_EQ(status.architecture, "x86_64");
#endif
  EXPECT_EQ(status.config_path, (dir.path() / "config.json").string());
  EXPECT_EQ(status.workspace, fs::canonical(dir.path() / "workspace").string());
  EXPECT_TRUE(status.onboarding_complete);
  EXPECT_TRUE(status.vorn_run.available);
  std::string text = compact_json(to_json(status));
  EXPECT_EQ(text.substr(0, text.find(",\"vorn_run\"")),
            fmt::format(R"({{"app_version":"0.3.5","platform":"{}","architecture":"{}","config_path":"{}",)"
                        R"("workspace":"{}","onboarding_complete":true)",
                        status.platform, status.architecture, status.config_path, status.workspace));
  EXPECT_THAT(text, HasSubstr(fmt::format(R"("vorn_run":{{"path":"{}","available":true,"version":"vorn.run 0.24.3","error":null}},)"
                                          R"("workflow_tools":{{"path":null,"available":false,"version":null,"error":null}}}})",
                                          fake_runtime().string())));
}

TEST_F(Discovery, DiscoverToolsReplacesOnlyWhatIsUnavailable) {
  fs::create_directories(home() / "bin");
  fs::copy_file(fake_runtime(), home() / "bin/vorn.run");
  fs::path broken_tools = write_script(dir.path() / "broken-tools", "echo broken >&2; exit 1");
  auto service = testing::make_service(dir.path() / "app", dir.path() / "gone/vorn.run", broken_tools);

  DesktopStatus before = desktop_status(*service);
  EXPECT_EQ(before.vorn_run.error, "No such file or directory (os error 2)");
  EXPECT_EQ(before.workflow_tools.error, "broken\n");

  DesktopStatus found = discover_tools(*service);
  EXPECT_EQ(found.vorn_run.path, (home() / "bin/vorn.run").string());
  EXPECT_TRUE(found.vorn_run.available);
  // Nothing found for the tools: the no-path status replaces the earlier error.
  EXPECT_FALSE(found.workflow_tools.path);
  EXPECT_FALSE(found.workflow_tools.error);
  // Discovery never writes the configuration.
  EXPECT_EQ(service->config.vorn_run_command, dir.path() / "gone/vorn.run");
  EXPECT_THAT(read_text(service->config_path), HasSubstr("gone/vorn.run"));

  // An available runtime is kept as configured.
  auto working = testing::make_service(dir.path() / "app2", fake_runtime());
  EXPECT_EQ(discover_tools(*working).vorn_run.path, fake_runtime().string());
}

TEST_F(Discovery, RuntimeNotFoundStaysAsProbed) {
  auto service = testing::make_service(dir.path() / "app", dir.path() / "gone/vorn.run");
  DesktopStatus status = discover_tools(*service);
  EXPECT_EQ(status.vorn_run.path, (dir.path() / "gone/vorn.run").string());
  EXPECT_EQ(status.vorn_run.error, "No such file or directory (os error 2)");
}

// ---- the download page ----

// Starting the opener is the whole job: without a desktop environment it runs the browser in
// the foreground, for as long as the browser stays open. The fake opener waits until the test
// lets it go, which it does only once the command has answered; then it is reaped. The bounds
// only keep a failure from holding the test.
TEST_F(Discovery, OpenRuntimeDownloadsAnswersOnceTheOpenerRuns) {
  const fs::path log = dir.path() / "opened";
  const fs::path release = dir.path() / "release";
  ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
  write_script(path_dir() / "xdg-open", "echo \"$#:$1 $$\" > '" + log.string() + "'\nread line < '" +
                                            release.string() + "'");
  const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(30); };
  // Once the opener has opened the pipe to read from it.
  const auto let_go = [&] {
    for (const auto deadline = soon(); std::chrono::steady_clock::now() < deadline;) {
      const int fd = ::open(release.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        EXPECT_EQ(::write(fd, "\n", 1), 1);
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the opener never read its pipe";
  };

  auto opening = std::async(std::launch::async, open_runtime_downloads);
  const bool answered = opening.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the command waited for the opener to end";
  std::string line;
  for (const auto deadline = soon(); !line.ends_with("\n") && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (fs::exists(log)) line = read_text(log);
  }
  let_go();
  auto opened = opening.get();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(compact_json(*opened), R"({"opened":true})");
  const std::string expected = std::string("1:") + OSTREL_RUNTIME_DOWNLOADS_URL + " ";
  ASSERT_TRUE(line.starts_with(expected)) << line;
  const fs::path process = "/proc/" + line.substr(expected.size(), line.size() - expected.size() - 1);
  for (const auto deadline = soon(); fs::exists(process) && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(fs::exists(process)) << "the opener was left a zombie";
}

TEST_F(Discovery, OpenRuntimeDownloadsFailsWhenTheOpenerCannotStartOrFailsAtOnce) {
  auto missing = open_runtime_downloads();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // Its interpreter is a folder: the system refuses to run it.
  write_text(path_dir() / "xdg-open", "#!" + dir.path().string() + "\n");
  fs::permissions(path_dir() / "xdg-open", fs::perms::owner_all);
  auto refused = open_runtime_downloads();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");

  // It runs but fails at once (no browser found): the person is told where to go.
  write_script(path_dir() / "xdg-open", "exit 3");
  auto failed = open_runtime_downloads();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), fmt::format("Open {} in your browser to install vorn.run",
                                        OSTREL_RUNTIME_DOWNLOADS_URL));
}

}  // namespace
}  // namespace ostrel
