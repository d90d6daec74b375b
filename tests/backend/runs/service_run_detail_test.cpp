#include "runs/service_run_detail.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/clock.hpp"
#include "runs/runs_fixture.hpp"
#include "runs/service_run_store.hpp"

namespace ostrel {
namespace {

using namespace testing_runs;

// A run in the table whose folder the test fills by hand.
class RunDetailTest : public RunsFixture {
 protected:
  void SetUp() override {
    RunsFixture::SetUp();
    run_.id = "abcd1234-ef0";
    run_.run_directory = workspace() / "runs" / ("detail-" + run_.id);
    run_.executor = "local";
    run_.graph_path = workspace() / "g.json";
    run_.inputs_path = workspace() / "i.json";
    run_.state = RunState::finished;
    run_.created_at = run_.updated_at = platform::rfc3339_now();
    run_.exit_code = 0;
    run_.result = nullptr;
    fs::create_directories(run_.run_directory);
    service_->runs.put(run_);
  }

  fs::path dir() const { return run_.run_directory; }

  Json detail() {
    auto reply = run_detail_json(run_, true);
    EXPECT_TRUE(reply.has_value()) << reply.error();
    return reply.value_or(Json());
  }

  void declare(const Json& outputs) {
    write_text(dir() / "run.json", Json{{"outputs", outputs}}.dump());
  }

  Result<fs::path> resolve(const std::string& path) {
    return resolve_run_artifact(*service_, run_.id, path);
  }

  RunRecord run_;
};

std::string numbered_lines(int count, int blank_from = 0) {
  std::string text;
  for (int line = 1; line <= count; ++line) {
    text +=
        blank_from != 0 && line >= blank_from ? "" : "{\"sequence\":" + std::to_string(line) + "}";
    text += "\n";
  }
  return text;
}

std::vector<int> sequences(const Json& events) {
  std::vector<int> numbers;
  for (const Json& event : events) numbers.push_back(event.at("sequence").get<int>());
  return numbers;
}

std::vector<int> range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

TEST_F(RunDetailTest, EmptyRunFolderGivesEmptyParts) {
  const Json reply = detail();
  EXPECT_TRUE(reply["manifest"].is_null());
  EXPECT_EQ(reply["events"], Json::array());
  EXPECT_EQ(reply["actions"], Json::array());
  EXPECT_EQ(reply["artifacts"], Json::array());
  EXPECT_EQ(reply["node_details"], Json::array());
  EXPECT_EQ(reply["id"], run_.id);
  EXPECT_FALSE(reply.contains("graph_path"));
  EXPECT_FALSE(reply.contains("inputs_path"));

  auto without = run_detail_json(run_, false);
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(*without, ostrel_run_json(run_));
  EXPECT_FALSE(without->contains("manifest"));
}

TEST_F(RunDetailTest, MissingRunFolderIsNoFailure) {
  fs::remove_all(dir());
  const Json reply = detail();
  EXPECT_TRUE(reply["manifest"].is_null());
  EXPECT_EQ(reply["events"], Json::array());
}

TEST(EventWindowTest, LastLinesParsedInFileOrder) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"300 lines, last 10 blank", numbered_lines(300, 291), range(51, 290)},
      {"exactly 250", numbered_lines(250), range(1, 250)},
      {"no final line end", "{\"sequence\":1}\n{\"sequence\":2}", {1, 2}},
      {"carriage returns", "{\"sequence\":1}\r\n{\"sequence\":2}\r\n", {1, 2}},
      {"unparsable and half-written", "{\"sequence\":1}\nnot json\n\n   \n{\"sequence\":2", {1}},
      {"empty", "", {}},
      {"only a line end", "\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sequences(parse_event_window(c.text)), c.expected) << c.label;
  }
  // Any JSON value on a line counts as an event.
  EXPECT_EQ(parse_event_window("1\n\"two\"\n[3]\n"), Json::parse(R"([1, "two", [3]])"));
}

TEST_F(RunDetailTest, EventsThatAreNotUtf8FailTheReply) {
  write_text(dir() / "events.jsonl", "{\"message\":\"\xff\xfe\"}\n");
  auto reply = run_detail_json(run_, true);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "stream did not contain valid UTF-8");
}

TEST_F(RunDetailTest, UnreadableJsonFilesGiveNullOrEmpty) {
  write_text(dir() / "run.json", "{\"outputs\": [\"\xff\"]}");  // not UTF-8: no manifest
  write_text(dir() / "actions.json", "[{\"kind\": ");           // half-written
  fs::create_directories(dir() / "events.jsonl");               // a folder, not a file
  const Json reply = detail();
  EXPECT_TRUE(reply["manifest"].is_null());
  EXPECT_EQ(reply["actions"], Json::array());
  EXPECT_EQ(reply["events"], Json::array());
}

TEST_F(RunDetailTest, ManifestActionsAndLinkedFilesAreRead) {
  write_text(root_ / "elsewhere.json", R"({"outputs": [], "state": "finished"})");
  fs::create_symlink(root_ / "elsewhere.json", dir() / "run.json");
  write_text(dir() / "actions.json", R"([{"kind": "model.pull", "model": "m"}])");
  const Json reply = detail();
  EXPECT_EQ(reply["manifest"]["state"], "finished");
  EXPECT_EQ(reply["actions"], Json::parse(R"([{"kind": "model.pull", "model": "m"}])"));
}

TEST_F(RunDetailTest, UnreadableFilesFailTheReply) {
  // A regular file whose read fails, whoever runs the test.
  const fs::path unreadable = "/proc/self/mem";
  for (const fs::path& file : {dir() / "run.json", dir() / "events.jsonl", dir() / "actions.json",
                               dir() / "nodes" / "01-a" / "stdout.txt"}) {
    write_text(dir() / "run.json", R"({"nodes": [{"id": "a"}]})");
    fs::create_directories(dir() / "nodes" / "01-a");
    fs::remove(file);
    fs::create_symlink(unreadable, file);
    auto reply = run_detail_json(run_, true);
    ASSERT_FALSE(reply.has_value()) << file;
    EXPECT_EQ(reply.error(), "Input/output error (os error 5)") << file;
    fs::remove(file);
  }
}

TEST(CollectArtifactsTest, DeclaredOnceInManifestOrder) {
  const Json manifest = Json::parse(R"({
    "outputs": [
      {"name": "message", "path": "outputs/message.json", "kind": "graph.output"},
      {"name": "message", "path": "outputs/message.json", "kind": "again"},
      {"name": "alias", "path": "outputs/message.json"},
      {"name": "no-path"},
      {"name": 3, "path": "x"},
      "text"
    ],
    "nodes": [
      {"id": "a", "artifacts": [{"name": "image", "path": "nodes/01-a/image.png"}],
       "outputs": [{"name": "image", "path": "nodes/01-a/image.png"}, {"name": "value", "value": 1}]},
      "not a node",
      {"id": "b", "outputs": [{"name": "tone", "path": "nodes/02-b/tone.wav", "size_bytes": 44}]}
    ]
  })");
  const std::vector<Json> artifacts = collect_run_artifacts(manifest);
  ASSERT_EQ(artifacts.size(), 4u);
  EXPECT_EQ(artifacts[0]["kind"], "graph.output");  // the first of a pair is kept whole
  EXPECT_EQ(artifacts[1]["name"], "alias");
  EXPECT_EQ(artifacts[2]["path"], "nodes/01-a/image.png");
  EXPECT_EQ(artifacts[3]["size_bytes"], 44);

  EXPECT_TRUE(collect_run_artifacts(Json()).empty());
  EXPECT_TRUE(collect_run_artifacts(Json::array({{{"name", "x"}, {"path", "y"}}})).empty());
  EXPECT_TRUE(collect_run_artifacts(Json{{"outputs", Json::object()}}).empty());
}

TEST_F(RunDetailTest, NodeDetailsFindFoldersByIdSuffix) {
  write_text(dir() / "run.json", R"({"nodes": [
    {"id": "upscale"}, {"id": "x-upscale"}, {"id": "missing"}, {"name": "no id"}, {"id": 4}
  ]})");
  // Folders are matched in listing order; list them as the file system does.
  fs::create_directories(dir() / "nodes" / "01-upscale");
  fs::create_directories(dir() / "nodes" / "03-x-upscale");
  write_text(dir() / "nodes" / "07-missing", "a file, not a folder");
  write_text(dir() / "nodes" / "01-upscale" / "preflight.json", R"({"status": "ok"})");
  write_text(dir() / "nodes" / "01-upscale" / "stdout.txt", "out");
  write_text(dir() / "nodes" / "03-x-upscale" / "preflight.json", "not json");

  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(dir() / "nodes")) {
    if (entry.is_directory()) listed.push_back(entry.path().filename().string());
  }
  const std::string first_upscale = listed.at(0);  // either folder ends with "-upscale"

  const Json details = detail()["node_details"];
  ASSERT_EQ(details.size(), 3u);
  EXPECT_EQ(details[0]["id"], "upscale");
  EXPECT_EQ(details[0]["directory"], "nodes/" + first_upscale);
  EXPECT_EQ(details[1]["id"], "x-upscale");
  EXPECT_EQ(details[1]["directory"], "nodes/03-x-upscale");
  EXPECT_TRUE(details[1]["preflight"].is_null());
  EXPECT_EQ(details[1]["stdout"], "");
  EXPECT_EQ(details[1]["stderr"], "");
  EXPECT_EQ(details[2], Json({{"id", "missing"}}));
  if (first_upscale == "01-upscale") {
    EXPECT_EQ(details[0]["preflight"], Json({{"status", "ok"}}));
    EXPECT_EQ(details[0]["stdout"], "out");
  }
}

TEST_F(RunDetailTest, ManifestWithoutNodeArrayHasNoNodeDetails) {
  fs::create_directories(dir() / "nodes" / "01-a");
  write_text(dir() / "run.json", R"({"nodes": {"id": "a"}})");
  EXPECT_EQ(detail()["node_details"], Json::array());
}

TEST(TextTailTest, LastBytesOfAFile) {
  testing::TempDir temp;
  const fs::path& folder = temp.path();
  std::string big(100000, 'a');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  write_text(folder / "big.txt", big);
  EXPECT_EQ(read_text_tail(folder / "big.txt").value(), big.substr(100000 - 65536));

  // A two-byte character cut by the seek shows as a replacement character.
  write_text(folder / "cut.txt", "\xC3\xA9" + std::string(65535, 'b'));
  EXPECT_EQ(read_text_tail(folder / "cut.txt").value(), "\xEF\xBF\xBD" + std::string(65535, 'b'));

  write_text(folder / "small.txt", "hi \xff");
  EXPECT_EQ(read_text_tail(folder / "small.txt").value(), "hi \xEF\xBF\xBD");
  EXPECT_EQ(read_text_tail(folder / "absent.txt").value(), "");
  EXPECT_EQ(read_text_tail(folder).value(), "");
}

// --- artifact resolution --------------------------------------------------------------------

TEST_F(RunDetailTest, ArtifactResolutionRefusals) {
  fs::create_directories(root_ / "outside");
  write_text(root_ / "outside" / "secret.txt", "secret");
  fs::create_directories(dir() / "outputs" / "folder");
  write_text(dir() / "outputs" / "image.png", "png");
  write_text(dir() / "image.png", "png");
  fs::create_symlink(root_ / "outside" / "secret.txt", dir() / "outputs" / "link.txt");
  fs::create_symlink(root_ / "outside", dir() / "escape");
  fs::create_symlink("image.png", dir() / "outputs" / "inner-link.png");
  declare(Json::parse(R"([
    {"name": "a", "path": "outputs/image.png"},
    {"name": "b", "path": "outputs/folder"},
    {"name": "c", "path": "outputs/link.txt"},
    {"name": "d", "path": "escape/secret.txt"},
    {"name": "e", "path": "outputs/missing.png"},
    {"name": "f", "path": "./image.png"},
    {"name": "g", "path": "../outside/secret.txt"},
    {"name": "h", "path": "outputs/../image.png"},
    {"name": "i", "path": "outputs/inner-link.png"},
    {"name": "j", "path": "outputs//image.png"},
    {"name": "k", "path": "outputs/./image.png"},
    {"name": "l", "path": "escape/../image.png"},
    {"name": "m", "path": "/etc/passwd"}
  ])"));

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "invalid artifact path"},
      {"/etc/passwd", "invalid artifact path"},
      {"./image.png", "invalid artifact path"},
      {".", "invalid artifact path"},
      {"../outside/secret.txt", "invalid artifact path"},
      {"outputs/../image.png", "invalid artifact path"},
      {"escape/../image.png", "invalid artifact path"},
      {"..", "invalid artifact path"},
      {"image.png", "artifact is not declared by this run"},
      {"outputs/image.png/", "artifact is not declared by this run"},
      {"outputs/folder", "artifact is unavailable"},
      {"outputs/link.txt", "artifact is unavailable"},
      {"escape/secret.txt", "artifact is unavailable"},
      {"outputs/missing.png", "No such file or directory (os error 2)"},
  };
  for (const auto& [path, message] : refused) {
    auto resolved = resolve(path);
    ASSERT_FALSE(resolved.has_value()) << path << " resolved to " << resolved->string();
    EXPECT_EQ(resolved.error(), message) << path;
  }

  const std::vector<std::pair<std::string, fs::path>> accepted = {
      {"outputs/image.png", dir() / "outputs" / "image.png"},
      {"outputs/inner-link.png", dir() / "outputs" / "image.png"},  // a link that stays inside
      {"outputs//image.png", dir() / "outputs" / "image.png"},
      {"outputs/./image.png", dir() / "outputs" / "image.png"},
  };
  for (const auto& [path, file] : accepted) {
    auto resolved = resolve(path);
    ASSERT_TRUE(resolved.has_value()) << path << ": " << resolved.error();
    EXPECT_EQ(*resolved, fs::canonical(file)) << path;
  }
}

TEST_F(RunDetailTest, ArtifactsOfNodesAndUnknownRuns) {
  write_text(dir() / "nodes" / "01-a" / "image.png", "png");
  write_text(
      dir() / "run.json",
      R"({"nodes": [{"id": "a", "artifacts": [{"name": "image", "path": "nodes/01-a/image.png"}]}]})");
  EXPECT_TRUE(resolve("nodes/01-a/image.png").has_value());
  EXPECT_EQ(resolve_run_artifact(*service_, "other", "x").error(), "unknown Ostrel run: other");

  fs::remove(dir() / "run.json");
  EXPECT_EQ(resolve("nodes/01-a/image.png").error(), "artifact is not declared by this run");
}

TEST_F(RunDetailTest, RunFolderThatIsALinkStillBoundsItsArtifacts) {
  // The run folder itself may be a link (to a folder of the runs folder: one that leads out of it
  // is refused); its canonical form is the boundary.
  const fs::path real = workspace() / "runs" / "real-run";
  fs::create_directories(real / "outputs");
  write_text(real / "outputs" / "a.txt", "a");
  write_text(root_ / "b.txt", "b");
  fs::create_symlink(root_ / "b.txt", real / "outputs" / "b.txt");
  fs::remove_all(dir());
  fs::create_directory_symlink(real, dir());
  declare(Json::parse(
      R"([{"name": "a", "path": "outputs/a.txt"}, {"name": "b", "path": "outputs/b.txt"}])"));
  EXPECT_EQ(resolve("outputs/a.txt").value(), fs::canonical(real / "outputs" / "a.txt"));
  EXPECT_EQ(resolve("outputs/b.txt").error(), "artifact is unavailable");
}

}  // namespace
}  // namespace ostrel
