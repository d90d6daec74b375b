#include "services/service_config.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/service_paths.hpp"
#include "runs/service_run_store.hpp"
#include "services/service_support.hpp"
#include "support/test_support.hpp"

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_script;
using testing::write_text;

// A runtime that passes both probes (or reports `version`).
fs::path runtime_script(const fs::path& path, const std::string& version = "vorn.run 0.24.0") {
  return write_script(path, "case \"$1\" in\n"
                            "  --version) echo '" + version + "' ;;\n"
                            "  graph) echo '{\"graph_schema_version\":1,\"graph_kind\":\"vorn.run/workflow-graph\"}' ;;\n"
                            "  *) exit 2 ;;\n"
                            "esac");
}

// ---- decode_app_config ----

TEST(DecodeAppConfig, AcceptsAnyOrderNullPathsAndExtraMembers) {
  auto config = decode_app_config(R"({
  "workspace": "/w",
  "extra": {"nested": [1, {"schema_version": "ignored"}]},
  "vorn_run_command": null,
  "onboarding_complete": true,
  "schema_version": 1
})");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->schema_version, 1u);
  EXPECT_TRUE(config->onboarding_complete);
  EXPECT_EQ(config->workspace, fs::path("/w"));
  EXPECT_FALSE(config->vorn_run_command);
  EXPECT_FALSE(config->workflow_tools_command);

  auto paths = decode_app_config(
      R"({"schema_version":1,"onboarding_complete":false,"workspace":"/w","vorn_run_command":"/r","workflow_tools_command":"/t"})");
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(paths->vorn_run_command, fs::path("/r"));
  EXPECT_EQ(paths->workflow_tools_command, fs::path("/t"));
}

TEST(DecodeAppConfig, SchemaVersionIsDecodedNotRefused) {
  // The load, not the reader, refuses other versions.
  auto config = decode_app_config(R"({"schema_version":2,"onboarding_complete":true,"workspace":"/w"})");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->schema_version, 2u);
}

struct DecodeCase {
  std::string text;
  std::string error;
};

class DecodeAppConfigErrors : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeAppConfigErrors, NameLineAndColumn) {
  const auto& [text, error] = GetParam();
  auto config = decode_app_config(text);
  ASSERT_FALSE(config) << text;
  EXPECT_EQ(config.error(), error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeAppConfigErrors,
    ::testing::Values(
        DecodeCase{"{\n  \"schema_version\": 1,\n  \"onboarding_complete\": true\n}",
                   "missing field `workspace` at line 4 column 1"},
        DecodeCase{R"({"workspace":"/w","onboarding_complete":true})",
                   "missing field `schema_version` at line 1 column 45"},
        DecodeCase{R"({"schema_version":1,"workspace":"/w"})",
                   "missing field `onboarding_complete` at line 1 column 37"},
        DecodeCase{"{\n  \"schema_version\": 1,\n  \"schema_version\": 1,",
                   "duplicate field `schema_version` at line 3 column 18"},
        DecodeCase{R"({"schema_version":1,"onboarding_complete":true,"workspace":"/a","workspace":"/b"})",
                   "duplicate field `workspace` at line 1 column 75"},
        DecodeCase{R"({"schema_version":"1","onboarding_complete":true,"workspace":"/w"})",
                   "invalid type: string \"1\", expected u32 at line 1 column 21"},
        DecodeCase{R"({"schema_version":-1,"onboarding_complete":true,"workspace":"/w"})",
                   "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        DecodeCase{R"({"schema_version":1.0,"onboarding_complete":true,"workspace":"/w"})",
                   "invalid type: floating point `1.0`, expected u32 at line 1 column 21"},
        DecodeCase{R"({"schema_version":4294967296,"onboarding_complete":true,"workspace":"/w"})",
                   "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        DecodeCase{R"({"schema_version":1,"onboarding_complete":"yes","workspace":"/w"})",
                   "invalid type: string \"yes\", expected a boolean at line 1 column 47"},
        DecodeCase{R"({"schema_version":1,"onboarding_complete":true,"workspace":null})",
                   "invalid type: null, expected path string at line 1 column 63"},
        DecodeCase{R"({"schema_version":1,"onboarding_complete":true,"workspace":"/w","vorn_run_command":7})",
                   "invalid type: integer `7`, expected path string at line 1 column 84"},
        DecodeCase{"[1]", "invalid type: sequence, expected struct AppConfig at line 1 column 1"},
        DecodeCase{"\"text\"", "invalid type: string \"text\", expected struct AppConfig at line 1 column 6"}));

TEST(DecodeAppConfig, SyntaxErrorsNameTheirPlace) {
  for (std::string text : {std::string(""), std::string("{\"schema_version\": 1,"),
                           std::string("{\n\"schema_version\": 1 x}")}) {
    auto config = decode_app_config(text);
    ASSERT_FALSE(config) << text;
    EXPECT_THAT(config.error(), HasSubstr("line ")) << text;
    EXPECT_THAT(config.error(), HasSubstr("column ")) << text;
  }
}

// ---- decode_configure_request ----

TEST(DecodeConfigureRequest, AppliesDefaultsAndIgnoresUnknownKeys) {
  auto request = decode_configure_request(
      Json::parse(R"({"workspace":" ~/w ","vorn_run_command":"vorn.run","colour":"blue"})"));
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->workspace, " ~/w ");
  EXPECT_EQ(request->vorn_run_command, "vorn.run");
  EXPECT_EQ(request->workflow_tools_command, "");
  EXPECT_TRUE(request->onboarding_complete);

  auto full = decode_configure_request(Json::parse(
      R"({"workspace":"/w","vorn_run_command":"/r","workflow_tools_command":"/t","onboarding_complete":false})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->workflow_tools_command, "/t");
  EXPECT_FALSE(full->onboarding_complete);
}

TEST(DecodeConfigureRequest, MessagesOfTheReader) {
  struct Case {
    std::string request;
    std::string error;
  };
  for (const auto& [request, error] : {
           Case{R"("x")", "invalid type: string \"x\", expected struct ConfigureRequest"},
           Case{"null", "invalid type: null, expected struct ConfigureRequest"},
           Case{"3", "invalid type: integer `3`, expected struct ConfigureRequest"},
           Case{"true", "invalid type: boolean `true`, expected struct ConfigureRequest"},
           Case{R"({"vorn_run_command":"/r"})", "missing field `workspace`"},
           Case{R"({"workspace":"/w"})", "missing field `vorn_run_command`"},
           Case{R"({"workspace":null,"vorn_run_command":"/r"})", "invalid type: null, expected a string"},
           Case{R"({"workspace":"/w","vorn_run_command":5})", "invalid type: integer `5`, expected a string"},
           Case{R"({"workspace":"/w","vorn_run_command":"/r","workflow_tools_command":null})",
                "invalid type: null, expected a string"},
           Case{R"({"workspace":"/w","vorn_run_command":"/r","onboarding_complete":"yes"})",
                "invalid type: string \"yes\", expected a boolean"},
       }) {
    auto decoded = decode_configure_request(Json::parse(request));
    ASSERT_FALSE(decoded) << request;
    EXPECT_EQ(decoded.error(), error) << request;
  }
}

// ---- expand_home and resolve_executable ----

TEST(ExpandHome, ExpandsOnlyTheUsersOwnHome) {
  ScopedEnv home("HOME", "/home/u");
  struct Case {
    std::string text;
    std::string path;
  };
  for (const auto& [text, path] : {Case{"~", "/home/u"}, Case{"~/", "/home/u"},
                                   Case{"~/a/b", "/home/u/a/b"}, Case{"~//a", "/home/u/a"},
                                   Case{"~\\a", "/home/u/a"}, Case{"~/\\/a", "/home/u/a"},
                                   Case{"~other/x", "~other/x"}, Case{"", ""},
                                   Case{" ~/a", " ~/a"}, Case{"a/~/b", "a/~/b"},
                                   Case{"/abs", "/abs"}}) {
    auto expanded = expand_home(text);
    ASSERT_TRUE(expanded) << text;
    EXPECT_EQ(expanded->string(), path) << text;
  }
}

TEST(ExpandHome, UnsetHomeFailsOnlyWhenNeeded) {
  ScopedEnv home("HOME", std::nullopt);
  auto expanded = expand_home("~/a");
  ASSERT_FALSE(expanded);
  EXPECT_EQ(expanded.error(), "HOME is unavailable");
  EXPECT_EQ(expand_home("/a").value(), fs::path("/a"));
}

class ResolveExecutable : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ResolveExecutable, BlankTextIsRefusedWithTheLabel) {
  for (const char* text : {"", "   ", "\t\n"}) {
    auto resolved = resolve_executable(text, "vorn.run");
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), "vorn.run path must not be empty");
  }
  EXPECT_EQ(resolve_executable(" ", "workflow tools").error(), "workflow tools path must not be empty");
}

TEST_F(ResolveExecutable, TrimsExpandsAndCanonicalises) {
  fs::path tool = runtime_script(dir.path() / "bin" / "vorn.run");
  ScopedEnv home("HOME", dir.path().string());
  EXPECT_EQ(resolve_executable("  " + tool.string() + "\n", "vorn.run").value(), tool);
  EXPECT_EQ(resolve_executable("~/bin/vorn.run", "vorn.run").value(), tool);
  EXPECT_EQ(resolve_executable((dir.path() / "bin" / "." / ".." / "bin" / "vorn.run").string(), "vorn.run")
                .value(),
            tool);
}

TEST_F(ResolveExecutable, AppBundleMeansItsHelper) {
  fs::path bundle = dir.path() / "VornRun.app";
  fs::path helper = runtime_script(bundle / "Contents" / "Helpers" / "vorn.run");
  EXPECT_EQ(resolve_executable(bundle.string(), "vorn.run").value(), helper);
  // The same rule holds whatever the label.
  EXPECT_EQ(resolve_executable(bundle.string(), "workflow tools").value(), helper);

  fs::path empty_bundle = dir.path() / "Empty.app";
  fs::create_directories(empty_bundle);
  auto missing = resolve_executable(empty_bundle.string(), "vorn.run");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "vorn.run executable does not exist: " +
                                 (empty_bundle / "Contents/Helpers/vorn.run").string());
}

TEST_F(ResolveExecutable, BareNameIsLookedUpOnPathAndLinksResolved) {
  fs::path real = runtime_script(dir.path() / "real" / "vorn-real");
  fs::create_directories(dir.path() / "first");
  fs::create_directories(dir.path() / "second");
  write_text(dir.path() / "first" / "vorn.run", "not executable");  // skipped by the lookup
  fs::create_symlink(real, dir.path() / "second" / "vorn.run");
  ScopedEnv path("PATH", (dir.path() / "first").string() + ":" + (dir.path() / "second").string());
  EXPECT_EQ(resolve_executable("vorn.run", "vorn.run").value(), real);
  EXPECT_EQ(resolve_executable(" vorn.run ", "vorn.run").value(), real);

  auto missing = resolve_executable("no-such-tool", "workflow tools");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "workflow tools executable does not exist: no-such-tool");
}

TEST_F(ResolveExecutable, FolderIsNoExecutable) {
  auto resolved = resolve_executable(dir.path().string(), "vorn.run");
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), "vorn.run executable does not exist: " + dir.path().string());
}

// ---- write_app_config ----

TEST(WriteAppConfig, SortedMembersAndNullForNone) {
  auto json = write_app_config(AppConfig{1, true, "/w", fs::path("/r"), std::nullopt});
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(compact_json(*json),
            R"({"onboarding_complete":true,"schema_version":1,"vorn_run_command":"/r",)"
            R"("workflow_tools_command":null,"workspace":"/w"})");
  auto bad = write_app_config(AppConfig{1, true, "/w\xFF", std::nullopt, std::nullopt});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

// ---- loading ----

class LoadDesktopService : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path app_data() const { return dir.path() / "app-data"; }
  fs::path config_file() const { return app_data() / "config.json"; }
};

TEST_F(LoadDesktopService, FirstStartUsesDefaultsAndWritesNothing) {
  fs::path found = runtime_script(dir.path() / "path" / "vorn.run");
  ScopedEnv path("PATH", (dir.path() / "path").string());
  ScopedEnv home("HOME", (dir.path() / "home").string());
  auto service = load_desktop_service(app_data());
  ASSERT_TRUE(service) << service.error();
  const AppConfig& config = (*service)->config;
  EXPECT_FALSE(config.onboarding_complete);
  EXPECT_EQ(config.workspace, app_data() / "workspace");
  EXPECT_EQ(config.vorn_run_command, found);
  EXPECT_FALSE(config.workflow_tools_command);
  EXPECT_EQ((*service)->config_path, config_file());
  EXPECT_FALSE(fs::exists(config_file()));
  for (const char* folder : {".vorn-graph-ostrel/requests", ".vorn-graph-ostrel/templates", "assets", "runs"}) {
    EXPECT_TRUE(fs::is_directory(app_data() / "workspace" / folder)) << folder;
  }
  EXPECT_FALSE(fs::exists(app_data() / "workspace" / ".vorn-graph-ostrel" / "run-records"));
}

TEST_F(LoadDesktopService, ConfigFolderNamedConfigJsonCountsAsMissing) {
  fs::create_directories(config_file());
  ScopedEnv path("PATH", dir.path().string());
  auto service = load_desktop_service(app_data());
  ASSERT_TRUE(service) << service.error();
  EXPECT_FALSE((*service)->config.onboarding_complete);
}

TEST_F(LoadDesktopService, DamagedConfigIsReportedAndNeverRewritten) {
  struct Case {
    std::string text;
    std::string error;
  };
  for (const auto& [text, error] : {
           Case{"{\"schema_version\": 2, \"onboarding_complete\": true, \"workspace\": \"/tmp\"}\n",
                "unsupported desktop configuration schema: 2"},
           Case{"{\n  \"schema_version\": 1,\n  \"onboarding_complete\": true\n}\n",
                "missing field `workspace` at line 4 column 1"},
           Case{"{\"schema_version\": 1, \"onboarding", ""},
       }) {
    write_text(config_file(), text);
    auto service = load_desktop_service(app_data());
    ASSERT_FALSE(service) << text;
    if (!error.empty()) {
      EXPECT_EQ(service.error(), error);
    } else {
      EXPECT_THAT(service.error(), HasSubstr("line 1"));
    }
    EXPECT_EQ(read_text(config_file()), text);
  }
}

TEST_F(LoadDesktopService, ReadsTheConfiguredWorkspaceAndItsRecords) {
  fs::path workspace = dir.path() / "elsewhere";
  write_text(config_file(), fmt::format(R"({{"schema_version":1,"onboarding_complete":true,"workspace":"{}",)"
                                        R"("vorn_run_command":"/nowhere/vorn.run","extra":1}})",
                                        workspace.string()));
  write_text(workspace / "runs" / "abc" / "ostrel-run.json",
             R"({"id":"abc","executor":"local","graph_path":"g","inputs_path":"i","state":"finished",)"
             R"("created_at":"2024-01-01T00:00:00+00:00","updated_at":"2024-01-01T00:00:00+00:00"})");
  std::string before = read_text(config_file());
  auto service = load_desktop_service(app_data());
  ASSERT_TRUE(service) << service.error();
  EXPECT_EQ((*service)->config.workspace, workspace);
  EXPECT_EQ((*service)->config.vorn_run_command, fs::path("/nowhere/vorn.run"));
  EXPECT_TRUE(fs::is_directory(workspace / "assets"));
  EXPECT_TRUE((*service)->runs.contains("abc"));
  EXPECT_EQ(read_text(config_file()), before);
}

// ---- configure_desktop ----

class ConfigureDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = runtime_script(dir.path() / "tools" / "vorn.run");
    service = testing::make_service(dir.path() / "app-data", runtime);
    before = read_text(service->config_path);
  }

  ConfigureRequest request_for(const fs::path& workspace) const {
    return ConfigureRequest{workspace.string(), runtime.string(), "", true};
  }

  // Nothing changed: neither the file nor the configuration in memory.
  void expect_unchanged() const {
    EXPECT_EQ(read_text(service->config_path), before);
    EXPECT_EQ(service->config.workspace, fs::canonical(dir.path() / "app-data" / "workspace"));
    EXPECT_EQ(service->config.vorn_run_command, runtime);
  }

  TempDir dir;
  fs::path runtime;
  ServicePtr service;
  std::string before;
};

TEST_F(ConfigureDesktop, WritesConfigThenProbes) {
  ::umask(022);
  fs::path workspace = dir.path() / "new" / "workspace";
  fs::path tools = runtime_script(dir.path() / "tools" / "vorn-dataset-tools", "tools 0.3.2");
  ConfigureRequest request{workspace.string(), runtime.string(), " " + tools.string() + " ", false};
  auto status = configure_desktop(*service, request);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(read_text(service->config_path),
            fmt::format("{{\n"
                        "  \"onboarding_complete\": false,\n"
                        "  \"schema_version\": 1,\n"
                        "  \"vorn_run_command\": \"{}\",\n"
                        "  \"workflow_tools_command\": \"{}\",\n"
                        "  \"workspace\": \"{}\"\n"
                        "}}\n",
                        runtime.string(), tools.string(), workspace.string()));
  struct stat info {};
  ASSERT_EQ(::stat(service->config_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(service->config.workspace, workspace);
  EXPECT_FALSE(service->config.onboarding_complete);
  for (const char* folder : {".vorn-graph-ostrel/requests", ".vorn-graph-ostrel/templates", "assets", "runs"}) {
    EXPECT_TRUE(fs::is_directory(workspace / folder)) << folder;
  }
  EXPECT_EQ(status->workspace, workspace.string());
  EXPECT_FALSE(status->onboarding_complete);
  EXPECT_TRUE(status->vorn_run.available) << status->vorn_run.error.value_or("");
  EXPECT_EQ(status->workflow_tools.version, "tools 0.3.2");
}

TEST_F(ConfigureDesktop, WorkspaceIsStoredCanonicalAndHomeExpanded) {
  fs::create_directories(dir.path() / "home" / "real");
  fs::create_symlink(dir.path() / "home" / "real", dir.path() / "home" / "link");
  ScopedEnv home("HOME", (dir.path() / "home").string());
  auto status = configure_desktop(*service, ConfigureRequest{"~/link/./ws", "~/../tools/vorn.run", "", true});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(service->config.workspace, dir.path() / "home" / "real" / "ws");
  EXPECT_EQ(service->config.vorn_run_command, runtime);
}

TEST_F(ConfigureDesktop, BlankOrMissingWorkflowToolsMeanNone) {
  auto status = configure_desktop(*service, ConfigureRequest{dir.path().string(), runtime.string(), "  \t", true});
  ASSERT_TRUE(status) << status.error();
  EXPECT_FALSE(service->config.workflow_tools_command);
  EXPECT_FALSE(status->workflow_tools.path);
  EXPECT_FALSE(status->workflow_tools.available);
  EXPECT_FALSE(status->workflow_tools.error);
  EXPECT_TRUE(status->onboarding_complete);
}

TEST_F(ConfigureDesktop, RefusedRequestsChangeNothing) {
  ScopedEnv home("HOME", std::nullopt);
  fs::path workspace = dir.path() / "other";
  struct Case {
    ConfigureRequest request;
    std::string error;
  };
  for (const auto& [request, error] : {
           Case{{"~/ws", runtime.string(), "", true}, "HOME is unavailable"},
           Case{{workspace.string(), "   ", "", true}, "vorn.run path must not be empty"},
           Case{{workspace.string(), (dir.path() / "missing").string(), "", true},
                "vorn.run executable does not exist: " + (dir.path() / "missing").string()},
           Case{{workspace.string(), runtime.string(), "/no/tools", true},
                "workflow tools executable does not exist: /no/tools"},
           // Cut at the NUL, the text would name the runtime itself.
           Case{{workspace.string(), runtime.string() + std::string("\0x", 2), "", true},
                "vorn.run path must not contain a NUL byte"},
           Case{{workspace.string(), runtime.string(), runtime.string() + std::string("\0x", 2), true},
                "workflow tools path must not contain a NUL byte"},
       }) {
    auto status = configure_desktop(*service, request);
    ASSERT_FALSE(status) << error;
    EXPECT_EQ(status.error(), error);
    expect_unchanged();
  }
}

// Texts that are no absolute path would be resolved against the application's own current
// folder and created there; a NUL byte would cut the path short.
TEST_F(ConfigureDesktop, WorkspacesThatAreNotPathsAreRefused) {
  const fs::path cwd = dir.path() / "cwd";
  fs::create_directories(cwd);
  struct Within {
    explicit Within(const fs::path& folder) { fs::current_path(folder); }
    ~Within() { fs::current_path(previous); }
    fs::path previous = fs::current_path();
  };
  std::optional<Within> within(std::in_place, cwd);
  ScopedEnv home("HOME", (dir.path() / "home").string());
  const std::string cut = (dir.path() / "sub").string();
  struct Case {
    std::string workspace;
    std::string error;
  };
  const auto relative = [](const std::string& shown) {
    return "workspace must be an absolute path (or begin with ~): " + shown;
  };
  for (const auto& [workspace, error] : {
           Case{cut + std::string("\0tail", 5), "workspace must not contain a NUL byte"},
           Case{"-x", relative(R"("-x")")},
           Case{"--help", relative(R"("--help")")},
           Case{"..", relative(R"("..")")},
           Case{" ", relative(R"(" ")")},
           Case{"\n", relative(R"("\n")")},
           Case{"", relative(R"("")")},
           Case{"ws/inner", relative(R"("ws/inner")")},
           Case{"~someone/ws", relative(R"("~someone/ws")")},
       }) {
    SCOPED_TRACE(::testing::PrintToString(workspace));
    auto status = configure_desktop(*service, request_for(workspace));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), error);
    expect_unchanged();
  }
  EXPECT_TRUE(fs::is_empty(cwd)) << "a folder was made in the current folder";
  EXPECT_FALSE(fs::exists(cut));
  within.reset();

  // What is a path stays accepted: absolute, or from the home folder.
  for (const std::string& workspace : {(dir.path() / "ws with space").string(), std::string("~/ws")}) {
    auto status = configure_desktop(*service, request_for(workspace));
    ASSERT_TRUE(status) << workspace << ": " << status.error();
  }
  EXPECT_EQ(service->config.workspace, dir.path() / "home" / "ws");
}

// The application's folders would go among the system's own ("/assets", "/runs"). Nothing is
// made on the way either: "made" would be made before the ".." parts led back up from it.
TEST_F(ConfigureDesktop, TheFilesystemRootIsNoWorkspace) {
  const fs::path link = dir.path() / "root-link";
  fs::create_directory_symlink("/", link);
  std::string up = (dir.path() / "made").string();
  for (const auto& part : dir.path() / "made") {
    if (part != "/") up += "/..";
  }
  ScopedEnv home("HOME", "/");
  for (const std::string& workspace :
       {std::string("/"), std::string("//"), std::string("/./"), std::string("/tmp/.."),
        std::string("~"), std::string("~/"), link.string(), link.string() + "/.", up}) {
    SCOPED_TRACE(workspace);
    auto status = configure_desktop(*service, request_for(workspace));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "workspace must not be the filesystem root: " + compact_json(Json(workspace)));
    expect_unchanged();
  }
  EXPECT_FALSE(fs::exists(dir.path() / "made"));

  // A folder reached through a link to the root is a folder like any other.
  auto status = configure_desktop(*service, request_for(link.string() + dir.path().string() + "/ws"));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(service->config.workspace, fs::canonical(dir.path() / "ws"));
}

TEST_F(ConfigureDesktop, WorkspaceThatCannotBeCreatedIsRefused) {
  write_text(dir.path() / "file", "x");
  auto status = configure_desktop(*service, request_for(dir.path() / "file" / "ws"));
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error(), ::testing::MatchesRegex(".+ \\(os error [0-9]+\\)"));
  expect_unchanged();
}

TEST_F(ConfigureDesktop, UnwritableConfigKeepsTheOldConfiguration) {
  // A folder in the way of the temporary file's rename.
  fs::remove(service->config_path);
  fs::create_directories(service->config_path / "blocker");
  auto status = configure_desktop(*service, request_for(dir.path() / "other"));
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error(), ::testing::MatchesRegex(".+ \\(os error [0-9]+\\)"));
  EXPECT_EQ(service->config.workspace, fs::canonical(dir.path() / "app-data" / "workspace"));
}

TEST_F(ConfigureDesktop, LiveRunProcessRefusesButModelPullDoesNot) {
  service->processes["abc"] = std::make_shared<RunProcess>();
  auto refused = configure_desktop(*service, request_for(dir.path() / "other"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "finish or cancel active runs before changing desktop settings");
  expect_unchanged();
  EXPECT_FALSE(fs::exists(dir.path() / "other"));

  service->processes.clear();
  service->model_pulls["m"] = ModelPull{"m", ModelPullState::downloading};
  EXPECT_TRUE(configure_desktop(*service, request_for(dir.path() / "other")));
}

TEST_F(ConfigureDesktop, TooOldRuntimeIsSavedAndReportedUnavailable) {
  fs::path old = runtime_script(dir.path() / "tools" / "old-vorn", "vorn.run 0.23.9");
  auto status = configure_desktop(*service, ConfigureRequest{dir.path().string(), old.string(), "", true});
  ASSERT_TRUE(status) << status.error();
  EXPECT_THAT(read_text(service->config_path), HasSubstr(old.string()));
  EXPECT_FALSE(status->vorn_run.available);
  EXPECT_EQ(status->vorn_run.error, "Graph Ostrel requires vorn.run 0.24.0 or newer");
  EXPECT_EQ(status->vorn_run.version, "vorn.run 0.23.9");
}

TEST_F(ConfigureDesktop, ExtraMemberIsGoneAfterTheNextChange) {
  auto text = read_text(service->config_path);
  auto json = Json::parse(text);
  json["extra"] = "kept until rewritten";
  ASSERT_TRUE(write_json_atomic(service->config_path, json));
  auto reloaded = load_desktop_service(dir.path() / "app-data");
  ASSERT_TRUE(reloaded) << reloaded.error();
  ASSERT_TRUE(configure_desktop(**reloaded, request_for(dir.path() / "app-data" / "workspace")));
  EXPECT_FALSE(Json::parse(read_text(service->config_path)).contains("extra"));
}

TEST_F(ConfigureDesktop, ChangingWorkspaceShowsOnlyItsRuns) {
  auto record = [](const std::string& id, const fs::path& workspace) {
    RunRecord run;
    run.id = id;
    run.run_directory = workspace / "runs" / id;
    run.executor = "local";
    run.graph_path = "g";
    run.inputs_path = "i";
    run.state = RunState::finished;
    run.created_at = run.updated_at = "2024-01-01T00:00:00+00:00";
    return run;
  };
  fs::path first = service->config.workspace;
  ASSERT_TRUE(persist_run_record(*service, record("first-run", first)));
  ASSERT_TRUE(load_run_records(*service));
  ASSERT_TRUE(service->runs.contains("first-run"));

  fs::path second = dir.path() / "second";
  ASSERT_TRUE(configure_desktop(*service, request_for(second)));
  EXPECT_TRUE(service->runs.empty());
  ASSERT_TRUE(persist_run_record(*service, record("second-run", second)));

  ASSERT_TRUE(configure_desktop(*service, request_for(first)));
  EXPECT_EQ(service->runs.size(), 1u);
  EXPECT_TRUE(service->runs.contains("first-run"));
  EXPECT_TRUE(fs::exists(second / ".vorn-graph-ostrel/run-records/second-run.json"));
}

TEST(ConfigureRequestKeys, AKeyGivenTwiceInTheRequest) {
  struct Case {
    std::string text;
    std::optional<std::string> repeated;
  };
  const std::vector<Case> cases = {
      {R"({"request":{"workspace":"a","vorn_run_command":"r","workspace":"b"}})", "workspace"},
      {R"({"request":{"onboarding_complete":true,"onboarding_complete":false}})",
       "onboarding_complete"},
      {R"({"request":{"workspace":"a","vorn_run_command":"r"}})", std::nullopt},
      {R"({"request":{"other":1,"other":2}})", std::nullopt},  // unknown keys are ignored
      {R"({"request":{"x":{"workspace":1,"workspace":2}}})", std::nullopt},
      {R"({"workspace":"a","workspace":"b","request":{}})", std::nullopt},
      // The tree keeps the last `request`.
      {R"({"request":{"workspace":1,"workspace":2},"request":{"workspace":3}})", std::nullopt},
      {R"({"request":{"workspace":3},"request":{"workspace":1,"workspace":2}})", "workspace"},
      {R"({"request":{"workspace":1,"workspace":2},"request":"text"})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = check_configure_request_keys(c.text);
    if (!c.repeated) {
      EXPECT_TRUE(checked) << c.text << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.text;
      EXPECT_EQ(checked.error(), "duplicate field `" + *c.repeated + "`");
    }
  }
}

TEST(StartUp, RemovesOnlyTheWritersOldTemporaries) {
  TempDir dir;
  const fs::path app = dir.path() / "app";
  auto first = testing::make_service(app, std::nullopt);
  const fs::path root = workspace_root(*first);
  write_text(root / "flows/a.workflow.json", "{}");
  const std::vector<fs::path> swept = {
      app, root / ".vorn-graph-ostrel/run-records", root / ".vorn-graph-ostrel/requests/0a1b",
      root / "assets/5f5f", root / "flows"};
  // Folders other programs write: the runtime's run folders, the tools' templates.
  const std::vector<fs::path> kept = {root / "runs/flow-1", root / ".vorn-graph-ostrel/templates"};
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(6);
  auto put = [&](const fs::path& file, bool backdated) {
    write_text(file, "{}");
    if (backdated) fs::last_write_time(file, old);
  };
  for (const auto& folder : swept) {
    put(folder / ".tmpAb12Cd", true);
    put(folder / ".tmpFresh1", false);
    put(folder / ".tmpAb12C", true);     // five characters
    put(folder / ".tmpAb12-d", true);    // not a letter or digit
    put(folder / "x.tmpAb12Cd", true);
    fs::create_directories(folder / ".tmpFolder");
    fs::last_write_time(folder / ".tmpFolder", old);
  }
  for (const auto& folder : kept) put(folder / ".tmpAb12Cd", true);

  ASSERT_TRUE(load_desktop_service(app));
  for (const auto& folder : swept) {
    EXPECT_FALSE(fs::exists(folder / ".tmpAb12Cd")) << folder;
    for (const char* name : {".tmpFresh1", ".tmpAb12C", ".tmpAb12-d", "x.tmpAb12Cd", ".tmpFolder"}) {
      EXPECT_TRUE(fs::exists(folder / name)) << folder / name;
    }
  }
  for (const auto& folder : kept) EXPECT_TRUE(fs::exists(folder / ".tmpAb12Cd")) << folder;
}

TEST(EnsureWorkspaceLayout, FirstFailureIsTheSystemText) {
  TempDir dir;
  auto service = testing::make_service(dir.path(), std::nullopt);
  fs::remove_all(workspace_root(*service) / "assets");
  write_text(workspace_root(*service) / "assets", "a file in the way");
  auto laid = ensure_workspace_layout(*service);
  ASSERT_FALSE(laid);
  EXPECT_THAT(laid.error(), ::testing::MatchesRegex(".+ \\(os error [0-9]+\\)"));
}

}  // namespace
}  // namespace ostrel
