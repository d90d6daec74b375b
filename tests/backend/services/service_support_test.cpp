#include "services/service_support.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "json/text.hpp"

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

mode_t permission_bits(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The umask is process-wide; restore it whatever a test does.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// ---- write_json_atomic ----

TEST(WriteJsonAtomic, WritesPrettySortedTextWithFinalNewlineAndMode0600) {
  TempDir dir;
  ScopedUmask permissive(0);  // 0600 comes from the writer, not from the mask
  fs::path target = dir.path() / "config.json";
  Json value = Json::parse(R"({"workspace":"/w","schema_version":1,"nested":{"z":[1.0,2],"a":"é\n"}})");
  ASSERT_TRUE(write_json_atomic(target, value));
  EXPECT_EQ(read_text(target),
            "{\n"
            "  \"nested\": {\n"
            "    \"a\": \"\xC3\xA9\\n\",\n"
            "    \"z\": [\n"
            "      1.0,\n"
            "      2\n"
            "    ]\n"
            "  },\n"
            "  \"schema_version\": 1,\n"
            "  \"workspace\": \"/w\"\n"
            "}\n");
  EXPECT_EQ(permission_bits(target), 0600);
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(WriteJsonAtomic, ReplacesAnExistingFileWhole) {
  TempDir dir;
  fs::path target = dir.path() / "record.json";
  write_text(target, std::string(10000, 'x'));
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(write_json_atomic(target, Json::object({{"a", 1}})));
  EXPECT_EQ(read_text(target), "{\n  \"a\": 1\n}\n");
  EXPECT_EQ(permission_bits(target), 0600);
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"record.json"});
}

TEST(WriteJsonAtomic, CreatesMissingFolders) {
  TempDir dir;
  fs::path target = dir.path() / "a" / "b" / "c" / "x.json";
  ASSERT_TRUE(write_json_atomic(target, Json::array()));
  EXPECT_EQ(read_text(target), "[]\n");
}

TEST(WriteJsonAtomic, RelativeTargetIsTakenFromTheCurrentFolder) {
  TempDir dir;
  fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  auto plain = write_json_atomic("plain.json", Json(1));
  auto nested = write_json_atomic("sub/nested.json", Json(2));
  fs::current_path(previous);
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(read_text(dir.path() / "plain.json"), "1\n");
  EXPECT_EQ(read_text(dir.path() / "sub" / "nested.json"), "2\n");
}

TEST(WriteJsonAtomic, TargetWithoutParentFails) {
  for (const char* target : {"/", ""}) {
    auto written = write_json_atomic(target, Json(1));
    ASSERT_FALSE(written) << target;
    EXPECT_EQ(written.error(), "JSON destination has no parent directory");
  }
}

TEST(WriteJsonAtomic, FolderThatCannotBeCreatedGivesTheSystemText) {
  TempDir dir;
  write_text(dir.path() / "file", "not a folder");
  auto written = write_json_atomic(dir.path() / "file" / "sub" / "x.json", Json(1));
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), ::testing::MatchesRegex(".+ \\(os error [0-9]+\\)"));
}

TEST(WriteJsonAtomic, InvalidTextLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  fs::path target = dir.path() / "x.json";
  write_text(target, "old\n");
  auto written = write_json_atomic(target, Json::object({{"bad", "\xFF"}}));
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), HasSubstr("UTF-8"));
  EXPECT_EQ(read_text(target), "old\n");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"x.json"});
}

TEST(WriteJsonAtomic, FailedRenameGivesTheSystemTextAloneAndRemovesTheTemporary) {
  TempDir dir;
  fs::path target = dir.path() / "taken";
  write_text(target / "inside", "keeps the folder non-empty");
  auto written = write_json_atomic(target, Json(1));
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), ::testing::MatchesRegex("[^\"]+ \\(os error [0-9]+\\)"));
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"taken"});
}

TEST(WriteJsonAtomic, ConcurrentWritersLeaveOneCompleteDocument) {
  TempDir dir;
  fs::path target = dir.path() / "shared.json";
  ASSERT_TRUE(write_json_atomic(target, Json::object({{"writer", -1}, {"fill", ""}})));
  std::atomic<bool> failed{false};
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      Json doc = Json::object({{"writer", w}, {"fill", std::string(20000, 'a' + w)}});
      for (int i = 0; i < 25; ++i) {
        if (!write_json_atomic(target, doc)) failed = true;
      }
    });
  }
  std::thread reader([&] {
    while (!done) {
      std::string text = read_text(target);
      auto parsed = parse_json(text);
      if (!parsed || text.back() != '\n') failed = true;
    }
  });
  for (auto& writer : writers) writer.join();
  done = true;
  reader.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"shared.json"});
}

// ---- path and model-id rules ----

struct RuleCase {
  std::string text;
  bool accepted;
};

class RelativePathRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RelativePathRule, AcceptsOrRefusesWithTheLabel) {
  const auto& [text, accepted] = GetParam();
  auto checked = validate_relative_path(text, "input asset");
  EXPECT_EQ(checked.has_value(), accepted) << text;
  if (!accepted && !checked) {
    EXPECT_EQ(checked.error(), "invalid input asset path: " + echo(text));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RelativePathRule,
    ::testing::Values(RuleCase{"a/b.json", true}, RuleCase{"A1/x_y-z.json", true},
                      RuleCase{"a/./b", true}, RuleCase{"a//b", true}, RuleCase{"a/", true},
                      RuleCase{"a\\b", true}, RuleCase{"a\\..\\b", true}, RuleCase{"a/b/.", true},
                      RuleCase{"x..y/z", true}, RuleCase{"9", true},
                      RuleCase{"a" + std::string(255, 'b'), true},
                      RuleCase{"a" + std::string(256, 'b'), false}, RuleCase{"", false},
                      RuleCase{"/a", false}, RuleCase{".a", false}, RuleCase{"./a", false},
                      RuleCase{"a/../b", false}, RuleCase{"a/..", false}, RuleCase{"_a", false},
                      RuleCase{"-a", false}, RuleCase{"a b", false}, RuleCase{"a:b", false},
                      RuleCase{"caf\xC3\xA9", false}, RuleCase{"a\nb", false},
                      RuleCase{"a/b*", false}));

TEST(ResolveWorkspacePath, JoinsOrRefusesWithTheWorkspaceLabel) {
  auto joined = resolve_workspace_path("/w", "graphs/a.json");
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, fs::path("/w/graphs/a.json"));
  auto refused = resolve_workspace_path("/w", "../etc/passwd");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid workspace path: ../etc/passwd");
}

class ModelIdRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ModelIdRule, AcceptsOrRefuses) {
  const auto& [text, accepted] = GetParam();
  auto checked = validate_model_id(text);
  EXPECT_EQ(checked.has_value(), accepted) << text;
  if (!accepted && !checked) {
    EXPECT_EQ(checked.error(), "invalid model id: " + text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModelIdRule,
    ::testing::Values(RuleCase{"model-1.5_b", true}, RuleCase{std::string(128, 'm'), true},
                      RuleCase{"a-", true}, RuleCase{".a", true}, RuleCase{"_", true},
                      RuleCase{std::string(129, 'm'), false}, RuleCase{"", false},
                      RuleCase{"Model", false}, RuleCase{"mod\xC3\xA8le", false},
                      RuleCase{"a/b", false}, RuleCase{"a b", false}, RuleCase{"a:b", false},
                      // What the runtime would take for an option or a folder.
                      RuleCase{"--help", false}, RuleCase{"-a", false}, RuleCase{".", false},
                      RuleCase{"..", false}, RuleCase{"...", false}));

TEST(ArgumentWord, RefusesWhatAProgramWouldNotTakeAsAValue) {
  for (const std::string& value : {std::string("ssh:gpu-box"), std::string("a-b"), std::string("..a"),
                                   std::string("a."), std::string("my title")}) {
    EXPECT_TRUE(validate_argument_word(value, "executor reference")) << value;
  }
  for (const std::string& value : {std::string("--help"), std::string("-"), std::string("."),
                                   std::string(".."), std::string("a\0b", 3)}) {
    auto checked = validate_argument_word(value, "executor reference");
    ASSERT_FALSE(checked) << value;
    EXPECT_EQ(checked.error(), "invalid executor reference: " + value);
  }
}

// ---- checks of JSON arguments ----

TEST(RequireObjectMember, RefusesMissingNullAndNonObjects) {
  Json request = Json::parse(R"({"graph":{"a":1},"nul":null,"text":"x","list":[]})");
  EXPECT_EQ(require_object_member(request, "graph", "graph").value(), Json::parse(R"({"a":1})"));
  for (const char* member : {"missing", "nul", "text", "list"}) {
    auto checked = require_object_member(request, member, "graph");
    ASSERT_FALSE(checked) << member;
    EXPECT_EQ(checked.error(), "graph must be an object");
  }
}

TEST(OptionalObjectMember, DefaultsOnlyWhenMissing) {
  Json fallback = Json::object({{"default", true}});
  Json request = Json::parse(R"({"inputs":{"x":1},"nul":null,"text":"x"})");
  EXPECT_EQ(optional_object_member(request, "inputs", fallback, "inputs").value(),
            Json::parse(R"({"x":1})"));
  EXPECT_EQ(optional_object_member(request, "missing", fallback, "inputs").value(), fallback);
  for (const char* member : {"nul", "text"}) {
    auto checked = optional_object_member(request, member, fallback, "inputs");
    ASSERT_FALSE(checked) << member;
    EXPECT_EQ(checked.error(), "inputs must be an object");
  }
}

TEST(RequireNonEmptyString, DefaultOnlyForMissingOrNonStrings) {
  Json request = Json::parse(R"({"empty":"","number":3,"text":"ssh:gpu"})");
  EXPECT_EQ(require_non_empty_string(request, "text").value(), "ssh:gpu");
  EXPECT_EQ(require_non_empty_string(request, "missing", "local").value(), "local");
  EXPECT_EQ(require_non_empty_string(request, "number", "local").value(), "local");
  EXPECT_EQ(require_non_empty_string(request, "text", "local").value(), "ssh:gpu");

  auto empty = require_non_empty_string(Json::parse(R"({"executor":""})"), "executor", "local");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "executor must be a non-empty string");
  for (const char* member : {"empty", "number", "missing"}) {
    auto checked = require_non_empty_string(request, member);
    ASSERT_FALSE(checked) << member;
    EXPECT_EQ(checked.error(), std::string(member) + " must be a non-empty string");
  }
}

// ---- documents ----

Json graph_v1() { return Json::parse(R"({"schema_version":1,"kind":"vorn.run/workflow-graph"})"); }

TEST(ValidateGraphAndSidecar, ChecksIntegerVersionAndKind) {
  const std::string graph_text = "workflow graph must use schema_version 1 and kind vorn.run/workflow-graph";
  const std::string sidecar_text =
      "editor sidecar must use schema_version 1 and kind vorn.run/workflow-editor";
  EXPECT_TRUE(validate_graph_and_sidecar(graph_v1(), default_editor_sidecar()));
  struct Case {
    std::string graph;
    std::string sidecar;
    std::string error;
  };
  const std::string sidecar_ok = R"({"schema_version":1,"kind":"vorn.run/workflow-editor"})";
  for (const auto& [graph, sidecar, error] : {
           Case{R"({"schema_version":1.0,"kind":"vorn.run/workflow-graph"})", sidecar_ok, graph_text},
           Case{R"({"schema_version":"1","kind":"vorn.run/workflow-graph"})", sidecar_ok, graph_text},
           Case{R"({"kind":"vorn.run/workflow-graph"})", sidecar_ok, graph_text},
           Case{R"({"schema_version":2,"kind":"vorn.run/workflow-graph"})", sidecar_ok, graph_text},
           Case{R"({"schema_version":1,"kind":"vorn.run/workflow-editor"})", sidecar_ok, graph_text},
           Case{R"([])", sidecar_ok, graph_text},
           // A bad graph is reported before a bad sidecar.
           Case{R"({"schema_version":1.0})", "null", graph_text},
           Case{graph_v1().dump(), R"({"schema_version":1,"kind":"vorn.run/workflow-graph"})", sidecar_text},
           Case{graph_v1().dump(), R"({"schema_version":1.0,"kind":"vorn.run/workflow-editor"})", sidecar_text},
           Case{graph_v1().dump(), "null", sidecar_text},
       }) {
    auto checked = validate_graph_and_sidecar(Json::parse(graph), Json::parse(sidecar));
    ASSERT_FALSE(checked) << graph << " " << sidecar;
    EXPECT_EQ(checked.error(), error) << graph << " " << sidecar;
  }
}

TEST(DefaultEditorSidecar, HasExactlyTheDefaultMembers) {
  EXPECT_EQ(compact_json(default_editor_sidecar()),
            R"({"groups":{},"inputs":{},"kind":"vorn.run/workflow-editor","nodes":{},"notes":{},)"
            R"("outputs":{},"schema_version":1,"selection_sets":{},"viewport":{"x":0,"y":0,"zoom":1}})");
}

TEST(DefaultInputs, CopiesDefaultsIncludingNull) {
  Json graph = Json::parse(R"({"inputs":{
      "a":{"type":"string","default":"hello"},
      "b":{"type":"string"},
      "c":{"type":"integer","default":null},
      "d":"not an object"}})");
  auto values = default_inputs(graph);
  ASSERT_TRUE(values) << values.error();
  EXPECT_EQ(compact_json(*values), R"({"a":"hello","c":null})");
  EXPECT_EQ(default_inputs(Json::parse(R"({"inputs":{}})")).value(), Json::object());
  for (const char* text : {R"({})", R"({"inputs":[]})", R"({"inputs":null})", R"([])"}) {
    auto refused = default_inputs(Json::parse(text));
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), "graph inputs must be an object");
  }
}

// ---- integers the editor keeps ----

TEST(IntegersKeptByEditor, NamesTheFirstIntegerWhoseShortestDoubleTextDiffers) {
  struct Case {
    const char* text;
    const char* error;  // empty: kept
  };
  const Case cases[] = {
      {R"({"a":[1,-2,9007199254740992,-9007199254740992],"b":1.5e300})", ""},
      // The editor writes these back as they are.
      {R"([12345678901234567000,-1000000000000000000,10000000000000000000])", ""},
      {R"({"nodes":[{"arguments":{"seed":12345678901234567890}}]})",
       "invalid workflow graph JSON: the integer 12345678901234567890 at "
       "nodes[0].arguments.seed cannot be kept exactly: it would become 12345678901234567000 "
       "(integers are exact only up to ±9007199254740992)"},
      {R"([[0],[9007199254740993]])",
       "invalid workflow graph JSON: the integer 9007199254740993 at [1][0] cannot be kept "
       "exactly: it would become 9007199254740992 (integers are exact only up to "
       "±9007199254740992)"},
      {R"({"s":-9223372036854775807})",
       "invalid workflow graph JSON: the integer -9223372036854775807 at s cannot be kept exactly: "
       "it would become -9223372036854776000 (integers are exact only up to ±9007199254740992)"},
      {R"({"max":18446744073709551615})",
       "invalid workflow graph JSON: the integer 18446744073709551615 at max cannot be kept "
       "exactly: it would become 18446744073709552000 (integers are exact only up to "
       "±9007199254740992)"},
      {R"(1152921504606846976)",
       "invalid workflow graph JSON: the integer 1152921504606846976 at the top cannot be kept "
       "exactly: it would become 1152921504606847000 (integers are exact only up to "
       "±9007199254740992)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto kept = integers_kept_by_editor(Json::parse(c.text), "workflow graph");
    if (*c.error == '\0') {
      EXPECT_TRUE(kept.has_value()) << kept.error();
    } else {
      ASSERT_FALSE(kept.has_value());
      EXPECT_EQ(kept.error(), c.error);
    }
  }
}

// ---- text tail ----

TEST(TailText, KeepsShortTextsWhole) {
  EXPECT_EQ(tail_text(""), "");
  std::string exact(kTextTailBytes, 'x');
  EXPECT_EQ(tail_text(exact), exact);
}

TEST(TailText, CutsForwardToACharacterBoundary) {
  std::string two_byte;
  for (int i = 0; i < 35000; ++i) two_byte += "\xC3\xA9";
  std::string tail = tail_text(two_byte);
  EXPECT_EQ(tail.size(), 65536u);
  EXPECT_EQ(tail, two_byte.substr(two_byte.size() - 65536));

  std::string odd = two_byte + "!";
  tail = tail_text(odd);
  EXPECT_EQ(tail.size(), 65535u);  // the cut moved past a split character
  EXPECT_EQ(tail.substr(0, 2), "\xC3\xA9");
  EXPECT_EQ(tail.back(), '!');

  std::string euro = "x";
  for (int i = 0; i < 23333; ++i) euro += "\xE2\x82\xAC";  // 70,000 bytes
  tail = tail_text(euro);
  EXPECT_EQ(tail.size(), 65535u);
  EXPECT_EQ(tail.substr(0, 3), "\xE2\x82\xAC");
  EXPECT_EQ(tail.back(), euro.back());
}

TEST(TailText, LongTextWithoutBoundaryIsEmpty) {
  EXPECT_EQ(tail_text(std::string(kTextTailBytes + 10, '\x80')), "");
}

// ---- request folders and reading JSON files ----

TEST(CreateRequestDir, MakesAFreshUuidFolderEachTime) {
  TempDir dir;
  std::set<fs::path> made;
  for (int i = 0; i < 20; ++i) {
    auto folder = create_request_dir(dir.path());
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->parent_path(), dir.path() / ".vorn-graph-ostrel" / "requests");
    EXPECT_TRUE(std::regex_match(folder->filename().string(),
                                 std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")))
        << *folder;
    EXPECT_TRUE(fs::is_directory(*folder));
    made.insert(*folder);
  }
  EXPECT_EQ(made.size(), 20u);
}

TEST(CreateRequestDir, FailureIsTheSystemText) {
  TempDir dir;
  write_text(dir.path() / ".vorn-graph-ostrel", "a file where the folder should be");
  auto folder = create_request_dir(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_THAT(folder.error(), ::testing::MatchesRegex(".+ \\(os error [0-9]+\\)"));
}

TEST(ParseJsonText, ReportsReadAndParseFailures) {
  TempDir dir;
  auto missing = parse_json_text(dir.path() / "missing.json", "workflow graph");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  write_text(dir.path() / "bad.json", "{\n  \"a\": [1,\n}");
  auto bad = parse_json_text(dir.path() / "bad.json", "workflow graph");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error(), ::testing::StartsWith("invalid workflow graph JSON: "));
  EXPECT_THAT(bad.error(), HasSubstr("line 3, column 1"));

  write_text(dir.path() / "good.json", "{\"b\":1,\"a\":2}\n");
  EXPECT_EQ(compact_json(parse_json_text(dir.path() / "good.json", "x").value()), R"({"a":2,"b":1})");
}

}  // namespace
}  // namespace ostrel
