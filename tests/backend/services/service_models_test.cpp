#include "services/service_models.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "services/service_support.hpp"
#include "support/test_support.hpp"

namespace ostrel {
namespace {

using testing::TempDir;
using testing::make_service;
using testing::read_text;
using testing::write_script;
using testing::write_text;

// --- the progress parser -------------------------------------------------------------------

struct LineCase {
  const char* line;
  bool installing;
  std::optional<double> percent;
  std::optional<std::uint64_t> received;
  std::optional<std::uint64_t> total;
};

TEST(PullProgress, ParsesTheDocumentedLines) {
  const LineCase cases[] = {
      {"Downloading 45.5% (1.2 GiB / 2.6 GiB)", false, 45.5, 1288490188ull, 2791728742ull},
      {"Extracting archive", true, std::nullopt, std::nullopt, std::nullopt},
      {"150%", false, 100.0, std::nullopt, std::nullopt},
      {"done 3 / 4 files", false, std::nullopt, std::nullopt, std::nullopt},
      {"12 kB / 40 kB", false, std::nullopt, std::nullopt, std::nullopt},
      {"12 KB/40 KB", false, std::nullopt, 12288ull, 40960ull},
      {"1.5 GiB / 3 GiB", false, std::nullopt, 1610612736ull, 3221225472ull},
      {"0.5 KB / 1 B", false, std::nullopt, 512ull, 1ull},
      {"Converting weights 12 %", true, 12.0, std::nullopt, std::nullopt},
      {"REINSTALLING", true, std::nullopt, std::nullopt, std::nullopt},
      {"1.5.3%", false, 5.3, std::nullopt, std::nullopt},
      {"v2.0 then 7%", false, 7.0, std::nullopt, std::nullopt},
      // One side that does not parse is left out; the other is still reported.
      {"1.2.3 MB / 4 MB", false, std::nullopt, std::nullopt, 4194304ull},
      {"5 iB / 6 B", false, std::nullopt, std::nullopt, 6ull},
      {"3 TiB / 4 TB", false, std::nullopt, 3298534883328ull, 4398046511104ull},
      {"x 1 MB / y 2 MB, 3 MB/4 MB", false, std::nullopt, 3145728ull, 4194304ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    PullProgress progress = parse_pull_progress(c.line);
    EXPECT_EQ(progress.installing, c.installing);
    EXPECT_EQ(progress.percent, c.percent);
    EXPECT_EQ(progress.received_bytes, c.received);
    EXPECT_EQ(progress.total_bytes, c.total);
  }
}

TEST(PullProgress, ByteSizesUsePowersOf1024AndSaturate) {
  EXPECT_EQ(parse_byte_size("1.5", "GiB"), 1610612736ull);
  EXPECT_EQ(parse_byte_size("0.5", "KB"), 512ull);
  EXPECT_EQ(parse_byte_size("2", "mib"), 2097152ull);
  EXPECT_EQ(parse_byte_size("1.", "B"), 1ull);
  EXPECT_EQ(parse_byte_size(".5", "KiB"), 512ull);
  EXPECT_EQ(parse_byte_size(".", "B"), std::nullopt);
  EXPECT_EQ(parse_byte_size("1.2.3", "B"), std::nullopt);
  EXPECT_EQ(parse_byte_size("1", "PB"), std::nullopt);
  EXPECT_EQ(parse_byte_size("1", "IB"), std::nullopt);
  EXPECT_EQ(parse_byte_size("99999999999", "TiB"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_byte_size(std::string(400, '9'), "B"), std::numeric_limits<std::uint64_t>::max());
}

// The hand-written matchers must find exactly what the two regular expressions find.
TEST(PullProgress, AgreesWithTheRegularExpressions) {
  const std::regex percent_re(R"((\d+(?:\.\d+)?)\s*%)");
  const std::regex size_re(R"(([\d.]+)\s*([KMGT]?i?B)\s*/\s*([\d.]+)\s*([KMGT]?i?B))");
  const std::string alphabet = "0123456789.. %%//KMGTiBBkb\tx-";
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    std::size_t length = random() % 28;
    for (std::size_t i = 0; i < length; ++i) line.push_back(alphabet[random() % alphabet.size()]);
    SCOPED_TRACE(line);
    PullProgress progress = parse_pull_progress(line);

    std::smatch match;
    std::optional<double> percent;
    if (std::regex_search(line, match, percent_re)) {
      percent = std::clamp(std::stod(match[1].str()), 0.0, 100.0);
    }
    EXPECT_EQ(progress.percent, percent);

    std::optional<std::uint64_t> received, total;
    if (std::regex_search(line, match, size_re)) {
      received = parse_byte_size(match[1].str(), match[2].str());
      total = parse_byte_size(match[3].str(), match[4].str());
    }
    EXPECT_EQ(progress.received_bytes, received);
    EXPECT_EQ(progress.total_bytes, total);
  }
}

// --- the record ----------------------------------------------------------------------------

class ModelPullTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelPull pull;
    pull.model = "m";
    pull.state = ModelPullState::preparing;
    service.model_pulls["m"] = pull;
  }
  ModelPull entry() { return service.model_pulls.at("m"); }
  DesktopService service;
};

TEST_F(ModelPullTable, LinesMoveTheStateAndKeepOldValues) {
  apply_pull_progress_line(service, "m", "  Resolving model  ");
  EXPECT_EQ(entry().state, ModelPullState::preparing);
  EXPECT_EQ(entry().detail, "Resolving model");
  apply_pull_progress_line(service, "m", "Downloading 45.5% (1.2 GiB / 2.6 GiB)");
  EXPECT_EQ(entry().state, ModelPullState::downloading);
  apply_pull_progress_line(service, "m", "Extracting archive");
  EXPECT_EQ(entry().state, ModelPullState::installing);
  EXPECT_EQ(entry().percent, 45.5);
  EXPECT_EQ(entry().total_bytes, 2791728742ull);
  apply_pull_progress_line(service, "m", "60%");
  EXPECT_EQ(entry().state, ModelPullState::downloading);
  EXPECT_EQ(entry().percent, 60.0);
  EXPECT_EQ(entry().received_bytes, 1288490188ull);
  apply_pull_progress_line(service, "m", "");
  apply_pull_progress_line(service, "m", " \t ");
  EXPECT_EQ(entry().stderr_text,
            "Resolving model\nDownloading 45.5% (1.2 GiB / 2.6 GiB)\nExtracting archive\n60%");
  EXPECT_FALSE(entry().updated_at.empty());
}

TEST_F(ModelPullTable, FinalEntriesIgnoreLines) {
  service.model_pulls["m"].state = ModelPullState::installed;
  apply_pull_progress_line(service, "m", "50%");
  EXPECT_EQ(entry().state, ModelPullState::installed);
  EXPECT_EQ(entry().percent, std::nullopt);
  EXPECT_EQ(entry().stderr_text, "");
  apply_pull_progress_line(service, "other", "50%");  // no entry: nothing happens
  EXPECT_FALSE(service.model_pulls.contains("other"));
}

TEST_F(ModelPullTable, StderrKeepsItsTail) {
  std::string line(1000, 'a');
  line += "\xe2\x82\xac";  // a three-byte character at the end of every line
  for (int i = 0; i < 100; ++i) apply_pull_progress_line(service, "m", line);
  std::string text = entry().stderr_text;
  EXPECT_LE(text.size(), kTextTailBytes);
  EXPECT_GT(text.size(), kTextTailBytes - 1010);
  EXPECT_TRUE(text.ends_with(line));
  EXPECT_NE(static_cast<unsigned char>(text.front()) & 0xc0, 0x80);
}

TEST_F(ModelPullTable, FailureTakesTheLastNonBlankStderrLine) {
  mark_model_pull_failed(service, "m", "model pull exited with status 2");
  EXPECT_EQ(entry().state, ModelPullState::failed);
  EXPECT_EQ(entry().detail, "model pull exited with status 2");
  service.model_pulls["m"].stderr_text = "Downloading 50%\nerror: connection reset\n  ";
  mark_model_pull_failed(service, "m", "model pull exited with status 1");
  EXPECT_EQ(entry().detail, "error: connection reset");
}

TEST(ModelPullJson, NineMembersInOrderWithNulls) {
  ModelPull pull;
  pull.model = "m";
  pull.state = ModelPullState::downloading;
  pull.percent = std::numeric_limits<double>::infinity();
  pull.received_bytes = 5;
  pull.updated_at = "2024-01-01T00:00:00+00:00";
  EXPECT_EQ(compact_json(model_pull_json(pull)),
            R"({"model":"m","state":"downloading","percent":null,"received_bytes":5,)"
            R"("total_bytes":null,"detail":null,"install_path":null,"stderr":"",)"
            R"("updated_at":"2024-01-01T00:00:00+00:00"})");
}

// --- pulls through a real child ------------------------------------------------------------

class ModelPullRun : public ::testing::Test {
 protected:
  ServicePtr service_with(const std::string& script_body) {
    auto runtime = write_script(temp.path() / "runtime", script_body);
    return make_service(temp.path() / "app", runtime);
  }

  static ModelPull wait_final(const ServicePtr& service, const std::string& model) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      auto pull = inspect_model_pull(*service, model);
      EXPECT_TRUE(pull.has_value());
      if (!pull || !model_pull_busy(pull->state)) return pull.value_or(ModelPull{});
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "pull did not finish";
        return *pull;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  TempDir temp;
};

TEST_F(ModelPullRun, ProgressRedrawsAndInstall) {
  auto service = service_with(
      "printf 'Resolving\\n' >&2\n"
      "printf 'Downloading 10%%\\rDownloading 50%% (1 MiB / 2 MiB)\\r' >&2\n"
      "printf 'Installing x\\r\\n' >&2\n"
      "echo '  /models/x  '\n");
  auto started = start_model_pull(service, Json{{"target", "x"}});
  ASSERT_TRUE(started.has_value()) << started.error();
  ASSERT_TRUE(started->has_value());
  EXPECT_EQ((*started)->model, "x");

  ModelPull pull = wait_final(service, "x");
  EXPECT_EQ(pull.state, ModelPullState::installed);
  EXPECT_EQ(pull.percent, 100.0);
  EXPECT_EQ(pull.received_bytes, 2097152ull);
  EXPECT_EQ(pull.total_bytes, 2097152ull);
  EXPECT_EQ(pull.install_path, "/models/x");
  EXPECT_EQ(pull.detail, "Installed");
  EXPECT_EQ(pull.stderr_text,
            "Resolving\nDownloading 10%\nDownloading 50% (1 MiB / 2 MiB)\nInstalling x");
}

struct OutcomeCase {
  const char* name;
  const char* script;
  const char* detail;
  std::optional<std::string> install_path;
};

TEST_F(ModelPullRun, Outcomes) {
  const OutcomeCase cases[] = {
      {"stderr_line", "echo 'error: unsupported model' >&2\nexit 2", "error: unsupported model",
       std::nullopt},
      {"silent_exit", "exit 2", "model pull exited with status 2", std::nullopt},
      {"signal", "kill -KILL $$", "model pull ended by signal 9 (SIGKILL)", std::nullopt},
      {"segfault", "kill -SEGV $$", "model pull ended by signal 11 (SIGSEGV)", std::nullopt},
      {"empty_stdout", "exit 0", "Installed", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir local;
    auto runtime = write_script(local.path() / "runtime", c.script);
    auto service = make_service(local.path() / "app", runtime);
    ASSERT_TRUE(start_model_pull(service, Json{{"target", "m"}}).has_value());
    ModelPull pull = wait_final(service, "m");
    EXPECT_EQ(pull.detail, c.detail);
    EXPECT_EQ(pull.state, std::string(c.detail) == "Installed" ? ModelPullState::installed
                                                               : ModelPullState::failed);
    EXPECT_EQ(pull.install_path, c.install_path);
  }
}

// A runtime that exits but leaves a descendant holding its pipes for ten minutes: the pull ends
// once the runtime has and a short grace has passed, and the descendant goes with it.
TEST_F(ModelPullRun, ADescendantHoldingStandardErrorNeitherStallsNorOutlivesThePull) {
  auto service = service_with(
      "export FAKE_VORN_STATE_DIR=" + testing::shell_quote((temp.path() / "fake").string()) +
      "\nexport FAKE_VORN_GRANDCHILD_MS_MODEL_PULL=600000\nexec " +
      testing::shell_quote(testing::fake_runtime().string()) + " \"$@\"\n");
  ASSERT_TRUE(start_model_pull(service, Json{{"target", "video-lite-v1"}}).has_value());
  const ModelPull pull = wait_final(service, "video-lite-v1");
  EXPECT_EQ(pull.state, ModelPullState::installed);
  ASSERT_TRUE(pull.install_path.has_value());
  EXPECT_TRUE(pull.install_path->ends_with("video-lite-v1")) << *pull.install_path;
  const auto grandchild = testing::fake_grandchild(pull.stderr_text);
  ASSERT_TRUE(grandchild) << pull.stderr_text;
  EXPECT_FALSE(testing::outlives(*grandchild)) << "the descendant outlived the pull";
}

TEST_F(ModelPullRun, RuntimeThatCannotStartFailsTheEntry) {
  write_text(temp.path() / "not-executable", "#!/bin/sh\n");
  auto service = make_service(temp.path() / "app", temp.path() / "not-executable");
  ASSERT_TRUE(start_model_pull(service, Json{{"target", "m"}}).has_value());
  ModelPull pull = wait_final(service, "m");
  EXPECT_EQ(pull.state, ModelPullState::failed);
  ASSERT_TRUE(pull.detail.has_value());
  EXPECT_TRUE(pull.detail->starts_with("could not start model pull: ")) << *pull.detail;
  EXPECT_TRUE(pull.detail->ends_with(")")) << *pull.detail;  // "(os error N)"
}

// A pull thread that cannot start must not leave the entry "preparing" for ever: that would
// also refuse every later pull of the model as busy.
TEST_F(ModelPullRun, PullThreadThatCannotStartFailsTheEntry) {
  auto service = service_with("exit 0");
  pthread_attr_t saved;
  ASSERT_EQ(::pthread_getattr_default_np(&saved), 0);
  pthread_attr_t huge;
  ::pthread_attr_init(&huge);
  ::pthread_attr_setstacksize(&huge, std::size_t{1} << 46);  // no thread gets such a stack
  ASSERT_EQ(::pthread_setattr_default_np(&huge), 0);
  auto started = start_model_pull(service, Json{{"target", "m"}});
  ASSERT_EQ(::pthread_setattr_default_np(&saved), 0);
  ::pthread_attr_destroy(&huge);
  ::pthread_attr_destroy(&saved);

  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().ends_with(")")) << started.error();  // "... (os error N)"
  auto entry = inspect_model_pull(*service, "m");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->state, ModelPullState::failed);
  EXPECT_EQ(entry->detail, started.error());

  ASSERT_TRUE(start_model_pull(service, Json{{"target", "m"}}).has_value());
  EXPECT_EQ(wait_final(service, "m").state, ModelPullState::installed);
}

TEST_F(ModelPullRun, FlagsCountOnlyWhenTrue) {
  auto log = temp.path() / "args.txt";
  auto service = service_with("for a in \"$@\"; do echo \"$a\"; done >> '" + log.string() + "'\n" +
                              "pwd >> '" + log.string() + "'");
  ASSERT_TRUE(start_model_pull(service, Json{{"target", "m"},
                                             {"accept_license", "true"},
                                             {"allow_unsupported", true},
                                             {"force", true}})
                  .has_value());
  wait_final(service, "m");
  std::string workspace = service->config.workspace.string();
  EXPECT_EQ(read_text(log), "model\npull\nm\n--allow-unsupported\n--force\n" + workspace + "\n");
  EXPECT_EQ(model_pull_arguments("m", true, false, false),
            (std::vector<std::string>{"model", "pull", "m", "--accept-model-license"}));
}

TEST_F(ModelPullRun, BusyPullIsAnsweredNotRepeated) {
  auto gate = temp.path() / "go";
  auto starts = temp.path() / "starts.txt";
  auto service = service_with("echo started >> '" + starts.string() + "'\n" +
                              "echo 'Downloading 5%' >&2\n"
                              "while [ ! -f '" + gate.string() + "' ]; do sleep 0.01; done\n"
                              "exit 0");
  ASSERT_TRUE(start_model_pull(service, Json{{"target", "m"}}).has_value());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (inspect_model_pull(*service, "m")->state != ModelPullState::downloading &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto second = start_model_pull(service, Json{{"target", "m"}, {"force", true}});
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ((*second)->state, ModelPullState::downloading);
  EXPECT_EQ((*second)->percent, 5.0);
  write_text(gate, "");
  EXPECT_EQ(wait_final(service, "m").state, ModelPullState::installed);
  EXPECT_EQ(read_text(starts), "started\n");

  // A final entry is replaced by a fresh pull.
  auto third = start_model_pull(service, Json{{"target", "m"}});
  ASSERT_TRUE(third.has_value());
  wait_final(service, "m");
  EXPECT_EQ(read_text(starts), "started\nstarted\n");
}

TEST_F(ModelPullRun, SimultaneousRequestsStartOnePull) {
  auto gate = temp.path() / "go";
  auto starts = temp.path() / "starts.txt";
  auto service = service_with("echo started >> '" + starts.string() + "'\n" +
                              "while [ ! -f '" + gate.string() + "' ]; do sleep 0.01; done");
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] { EXPECT_TRUE(start_model_pull(service, Json{{"target", "m"}})); });
  }
  for (auto& caller : callers) caller.join();
  write_text(gate, "");
  EXPECT_EQ(wait_final(service, "m").state, ModelPullState::installed);
  EXPECT_EQ(read_text(starts), "started\n");
}

TEST(ModelPullRequest, RefusedBeforeAnythingStarts) {
  TempDir temp;
  auto unconfigured = make_service(temp.path() / "none", std::nullopt);
  auto service = make_service(temp.path() / "app", temp.path() / "missing-runtime");
  struct Case {
    Json request;
    const char* error;
  };
  const Case cases[] = {
      {Json::array(), "model pull request must be an object"},
      {Json::object(), "target must be a non-empty string"},
      {Json{{"target", ""}}, "target must be a non-empty string"},
      {Json{{"target", 7}}, "target must be a non-empty string"},
      {Json{{"target", "Image-Model"}}, "invalid model id: Image-Model"},
  };
  for (const auto& c : cases) {
    auto started = start_model_pull(service, c.request);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), c.error);
  }
  auto started = start_model_pull(unconfigured, Json{{"target", "m"}});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "vorn.run is not configured; open Desktop Settings to locate it");
  EXPECT_TRUE(service->model_pulls.empty());
  EXPECT_TRUE(unconfigured->model_pulls.empty());

  auto inspected = inspect_model_pull(*service, "never");
  ASSERT_FALSE(inspected.has_value());
  EXPECT_EQ(inspected.error(), "no model install is tracked for never");
}

// --- listings, preflight, probe ------------------------------------------------------------

TEST(RuntimeListings, RunOneCommandEachAndAnswerItsDocument) {
  TempDir temp;
  auto log = temp.path() / "args.txt";
  auto runtime = write_script(temp.path() / "runtime",
                              "echo \"$*\" >> '" + log.string() + "'\n" +
                                  "if [ \"$1\" = executor ] && [ \"$2\" = probe ]; then\n"
                                  "  echo 'error: unknown executor' >&2; exit 1\n"
                                  "fi\n"
                                  "echo '{\"ok\":true}'");
  auto service = make_service(temp.path() / "app", runtime);

  auto models = list_models(*service);
  ASSERT_TRUE(models.has_value());
  EXPECT_EQ((*models)["result"], Json({{"ok", true}}));
  ASSERT_TRUE(list_executors(*service).has_value());
  auto probe = probe_executor(*service, "ssh:gpu-box");
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ((*probe)["exit_code"], 1);
  EXPECT_EQ((*probe)["stderr"], "error: unknown executor\n");
  auto preflight = preflight_model(*service, Json{{"target", "video-lite-v1"}});
  ASSERT_TRUE(preflight.has_value());

  auto refused = preflight_model(*service, Json{{"target", "Image-Model"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "invalid model id: Image-Model");
  refused = preflight_model(*service, Json("x"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "model preflight request must be an object");

  EXPECT_EQ(read_text(log),
            "model list --json\n"
            "executor list --json\n"
            "executor probe ssh:gpu-box --json\n"
            "model pull video-lite-v1 --preflight --json\n");
  EXPECT_TRUE(service->model_pulls.empty());
}

TEST(RuntimeListings, RuntimeThatCannotStartFailsTheCommand) {
  TempDir temp;
  auto service = make_service(temp.path() / "app", temp.path() / "missing");
  auto models = list_models(*service);
  ASSERT_FALSE(models.has_value());
  EXPECT_NE(models.error().find("(os error 2)"), std::string::npos) << models.error();
}

}  // namespace
}  // namespace ostrel
