#include "services/service_projects.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "services/service_support.hpp"
#include "support/test_support.hpp"

namespace ostrel {
namespace {

using testing::TempDir;
using testing::make_service;
using testing::read_text;
using testing::write_text;

Json graph_named(const std::string& name) {
  return Json{{"schema_version", 1},
              {"kind", "vorn.run/workflow-graph"},
              {"name", name},
              {"inputs", Json::object()},
              {"nodes", Json::array()},
              {"outputs", Json::object()}};
}

class Projects : public ::testing::Test {
 protected:
  void SetUp() override {
    service = make_service(temp.path() / "app", std::nullopt);
    root = service->config.workspace;
  }
  std::vector<std::string> listed_paths() {
    auto listing = list_projects(*service);
    EXPECT_TRUE(listing.has_value()) << listing.error();
    std::vector<std::string> paths;
    if (listing) {
      for (const Json& entry : (*listing)["projects"]) paths.push_back(entry["path"]);
    }
    return paths;
  }
  TempDir temp;
  ServicePtr service;
  fs::path root;
};

TEST_F(Projects, ListingFindsGraphFilesAtAnyDepthOutsideTheStateFolder) {
  write_text(root / "sub/b.workflow.json", "{}");
  write_text(root / "a.workflow.json", "{}");
  write_text(root / ".vorn-graph-ostrel/requests/x/template.workflow.json", "{}");
  write_text(root / "notes.workflow.json.bak", "{}");
  write_text(root / "workflow.json", "{}");
  write_text(root / "1/2/3/4/5/deep.workflow.json", "{}");
  fs::create_directories(root / "dir.workflow.json");
  fs::create_symlink(root / "a.workflow.json", root / "c.workflow.json");
  fs::create_directories(temp.path() / "elsewhere");
  write_text(temp.path() / "elsewhere/linked.workflow.json", "{}");
  fs::create_directory_symlink(temp.path() / "elsewhere", root / "linked");

  auto listing = list_projects(*service);
  ASSERT_TRUE(listing.has_value()) << listing.error();
  const Json& projects = (*listing)["projects"];
  ASSERT_EQ(projects.size(), 3u) << projects.dump();
  EXPECT_EQ(projects[0]["path"], "1/2/3/4/5/deep");
  EXPECT_EQ(projects[1]["path"], "a");
  EXPECT_EQ(projects[1]["name"], "a");
  EXPECT_EQ(projects[2]["path"], "sub/b");
  EXPECT_EQ(projects[2]["name"], "b");
  std::string modified = projects[2]["modified_at"];
  EXPECT_TRUE(modified.ends_with("+00:00")) << modified;
  EXPECT_EQ(modified[10], 'T');
}

TEST_F(Projects, ListingOfABareSuffixAndTheCap) {
  write_text(root / ".workflow.json", "{}");
  auto bare = list_projects(*service);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ((*bare)["projects"], (Json::array({{{"path", ""}, {"name", ""},
                                               {"modified_at", (*bare)["projects"][0]["modified_at"]}}})));
  EXPECT_EQ(load_project(*service, "").error(), "invalid project path: ");
  for (int i = 0; i < 300; ++i) write_text(root / "many" / (std::to_string(i) + ".workflow.json"), "{}");
  auto listing = list_projects(*service);
  ASSERT_TRUE(listing.has_value());
  const Json& projects = (*listing)["projects"];
  ASSERT_EQ(projects.size(), kProjectListLimit);
  for (std::size_t i = 1; i < projects.size(); ++i) {
    EXPECT_LT(projects[i - 1]["path"].get<std::string>(), projects[i]["path"].get<std::string>());
  }
}

TEST_F(Projects, ListingFailsOnAnUnreadableFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  fs::create_directories(root / "locked");
  fs::permissions(root / "locked", fs::perms::none);
  auto listing = list_projects(*service);
  fs::permissions(root / "locked", fs::perms::owner_all);
  ASSERT_FALSE(listing.has_value());
  EXPECT_TRUE(listing.error().starts_with("IO error for operation on ")) << listing.error();
}

TEST_F(Projects, SaveLoadRoundTripAndTheProgramFile) {
  Json graph = graph_named("Flow");
  Json program = {{"kind", "vorn.run/workflow-program"}};
  auto saved = save_project(*service, Json{{"path", "new/deeper/flow"}, {"graph", graph}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, (Json{{"path", "new/deeper/flow"}, {"status", "saved"}}));
  fs::path folder = root / "new/deeper";
  EXPECT_TRUE(fs::is_regular_file(folder / "flow.workflow.json"));
  EXPECT_EQ(read_text(folder / "flow.inputs.json"), "{}\n");
  EXPECT_TRUE(fs::is_regular_file(folder / "flow.ostrel.json"));
  EXPECT_FALSE(fs::exists(folder / "flow.program.json"));
  EXPECT_EQ(fs::status(folder / "flow.workflow.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_TRUE(save_project(*service, Json{{"path", "new/deeper/flow"}, {"graph", graph},
                                          {"inputs", {{"x", 1}}}, {"program", program}}));
  EXPECT_TRUE(fs::is_regular_file(folder / "flow.program.json"));
  auto loaded = load_project(*service, "new/deeper/flow");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ((*loaded)["graph"], graph);
  EXPECT_EQ((*loaded)["inputs"], (Json{{"x", 1}}));
  EXPECT_EQ((*loaded)["sidecar"], default_editor_sidecar());
  EXPECT_EQ((*loaded)["program"], program);
  EXPECT_EQ((*loaded)["path"], "new/deeper/flow");

  ASSERT_TRUE(save_project(*service, Json{{"path", "new/./deeper//flow"}, {"graph", graph},
                                          {"program", "not an object"}}));
  EXPECT_FALSE(fs::exists(folder / "flow.program.json"));
  EXPECT_FALSE(load_project(*service, "new/deeper/flow")->contains("program"));
}

TEST_F(Projects, ASaveWritesEveryFileBeforeReplacingAny) {
  Json program = {{"kind", "vorn.run/workflow-program"}};
  ASSERT_TRUE(save_project(*service, Json{{"path", "flow"}, {"graph", graph_named("Old")},
                                          {"inputs", {{"x", 1}}}, {"program", program}}));
  const std::string before = read_text(root / "flow.workflow.json");
  // The program cannot be written (a string that is not UTF-8): no file of the new save may be
  // in place, or the project would mix two saves.
  Json broken = program;
  broken["name"] = "\xff";
  auto saved = save_project(*service, Json{{"path", "flow"}, {"graph", graph_named("New")},
                                           {"inputs", {{"x", 2}}}, {"program", broken}});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(read_text(root / "flow.workflow.json"), before);
  EXPECT_EQ(read_text(root / "flow.inputs.json"), "{\n  \"x\": 1\n}\n");
  for (const auto& entry : fs::directory_iterator(root)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
  }
}

TEST_F(Projects, LoadFallsBackForMissingOrBrokenSiblings) {
  write_text(root / "sub/b.workflow.json", graph_named("b").dump());
  auto loaded = load_project(*service, "sub/b");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ((*loaded)["inputs"], Json::object());
  EXPECT_EQ((*loaded)["sidecar"], default_editor_sidecar());
  EXPECT_FALSE(loaded->contains("program"));

  write_text(root / "sub/b.inputs.json", "[1]");
  write_text(root / "sub/b.ostrel.json", "{broken");
  write_text(root / "sub/b.program.json", "null");
  loaded = load_project(*service, "sub/b");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ((*loaded)["inputs"], Json::array({1}));
  EXPECT_EQ((*loaded)["sidecar"], default_editor_sidecar());
  EXPECT_FALSE(loaded->contains("program"));

  write_text(root / "sub/bad.workflow.json", "{");
  auto broken = load_project(*service, "sub/bad");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("invalid workflow graph JSON: ")) << broken.error();
}

TEST_F(Projects, LoadRefusesAnIntegerTheEditorWouldChange) {
  write_text(root / "seeded.workflow.json", graph_named("seeded").dump());
  write_text(root / "seeded.inputs.json", R"({"seed": 12345678901234567890})");
  auto loaded = load_project(*service, "seeded");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(),
            "invalid workflow inputs JSON: the integer 12345678901234567890 at seed cannot be kept "
            "exactly: it would become 12345678901234567000 (integers are exact only up to "
            "±9007199254740992)");

  write_text(root / "seeded.inputs.json", R"({"seed": 12345678901234567000})");
  Json graph = graph_named("seeded");
  graph["metadata"] = {{"limit", 9007199254740993ULL}};
  write_text(root / "seeded.workflow.json", graph.dump());
  loaded = load_project(*service, "seeded");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(loaded.error().starts_with(
      "invalid workflow graph JSON: the integer 9007199254740993 at metadata.limit "))
      << loaded.error();

  graph["metadata"] = {{"limit", 9007199254740992ULL}};
  write_text(root / "seeded.workflow.json", graph.dump());
  loaded = load_project(*service, "seeded");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ((*loaded)["inputs"]["seed"], 12345678901234567000ULL);
}

TEST_F(Projects, RefusedPathsAndRequests) {
  write_text(temp.path() / "outside/x.workflow.json", graph_named("x").dump());
  fs::create_directory_symlink(temp.path() / "outside", root / "link");
  fs::create_symlink(temp.path() / "outside/x.workflow.json", root / "y.workflow.json");
  struct LoadCase {
    const char* path;
    const char* error;
  };
  const LoadCase loads[] = {
      {"missing", "workflow project does not exist: missing"},
      {"../x", "invalid project path: ../x"},
      {"", "invalid project path: "},
      {"link/x", "invalid project path: link/x"},
      {"y", "invalid project path: y"},
  };
  for (const auto& c : loads) {
    SCOPED_TRACE(c.path);
    auto loaded = load_project(*service, c.path);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), c.error);
  }

  Json graph = graph_named("g");
  struct SaveCase {
    Json request;
    const char* error;
  };
  const SaveCase saves[] = {
      {Json("x"), "project must be an object"},
      {Json{{"graph", graph}}, "path must be a non-empty string"},
      {Json{{"path", "a/../b"}, {"graph", graph}}, "invalid project path: a/../b"},
      {Json{{"path", "link/evil"}, {"graph", graph}}, "invalid project path: link/evil"},
      {Json{{"path", "p"}}, "graph must be an object"},
      {Json{{"path", "p"}, {"graph", graph}, {"inputs", nullptr}}, "inputs must be an object"},
      {Json{{"path", "p"}, {"graph", graph}, {"sidecar", 1}}, "sidecar must be an object"},
      {Json{{"path", "p"}, {"graph", {{"kind", "x"}}}},
       "workflow graph must use schema_version 1 and kind vorn.run/workflow-graph"},
  };
  for (const auto& c : saves) {
    SCOPED_TRACE(c.request.dump());
    auto saved = save_project(*service, c.request);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(root / "p.workflow.json"));
  EXPECT_FALSE(fs::exists(temp.path() / "outside/evil.workflow.json"));
}

TEST(ProjectPackages, ExportAndImport) {
  Json graph = graph_named("Portrait Batch");
  Json program = {{"kind", "vorn.run/workflow-program"}};
  auto exported = export_project(Json{{"graph", graph}, {"program", program}});
  ASSERT_TRUE(exported.has_value()) << exported.error();
  EXPECT_EQ((*exported)["contract_version"], "vorn.run/graph-ostrel-project.v1");
  EXPECT_EQ((*exported)["program"], program);
  EXPECT_EQ((*exported)["inputs"], Json::object());

  Json package = *exported;
  package["extra"] = true;
  package["program"] = "text";
  auto imported = import_project(package);
  ASSERT_TRUE(imported.has_value()) << imported.error();
  EXPECT_EQ(*imported, (Json{{"graph", graph}, {"inputs", Json::object()},
                             {"sidecar", default_editor_sidecar()}}));

  struct Case {
    Json request;
    const char* error;
  };
  const Case cases[] = {
      {Json::array(), "project package must be an object"},
      {Json{{"graph", graph}}, "project package must use vorn.run/graph-ostrel-project.v1"},
      {Json{{"contract_version", "vorn.run/graph-ostrel-project.v2"}, {"graph", graph}},
       "project package must use vorn.run/graph-ostrel-project.v1"},
      {Json{{"contract_version", "vorn.run/graph-ostrel-project.v1"}},
       "graph must be an object"},
  };
  for (const auto& c : cases) {
    auto result = import_project(c.request);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
  auto refused = export_project(Json(3));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "project must be an object");
}

Json graph_v1() { return Json::parse(R"({"schema_version":1,"kind":"vorn.run/workflow-graph"})"); }

TEST(ExportProject, WithOnlyAGraphFillsTheDefaults) {
  auto package = export_project(Json::object({{"graph", graph_v1()}}));
  ASSERT_TRUE(package) << package.error();
  Json expected = Json::object({{"contract_version", "vorn.run/graph-ostrel-project.v1"},
                                {"graph", graph_v1()},
                                {"inputs", Json::object()},
                                {"sidecar", default_editor_sidecar()}});
  EXPECT_EQ(*package, expected);
  EXPECT_TRUE(compact_json(*package).starts_with(R"({"contract_version":)"));
}

TEST(ExportProject, CopiesOnlyAnObjectProgram) {
  Json request = Json::object({{"graph", graph_v1()}, {"inputs", {{"x", 1}}}, {"program", "text"}});
  auto without = export_project(request);
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->contains("program"));
  request["program"] = nullptr;
  EXPECT_FALSE(export_project(request)->contains("program"));
  request["program"] = Json::object({{"steps", Json::array()}});
  auto with = export_project(request);
  ASSERT_TRUE(with);
  EXPECT_EQ((*with)["program"], request["program"]);
  EXPECT_EQ((*with)["inputs"], Json::object({{"x", 1}}));
}

TEST(ExportProject, ReportsTheFirstFailingStep) {
  struct Case {
    Json request;
    std::string error;
  };
  for (const auto& [request, error] : {
           Case{Json("x"), "project must be an object"},
           Case{Json::object(), "graph must be an object"},
           Case{Json::object({{"graph", graph_v1()}, {"inputs", nullptr}}), "inputs must be an object"},
           Case{Json::object({{"graph", graph_v1()}, {"sidecar", 3}}), "sidecar must be an object"},
           Case{Json::object({{"graph", {{"kind", "x"}}}, {"inputs", "bad"}}), "inputs must be an object"},
           Case{Json::object({{"graph", {{"kind", "x"}}}}),
                "workflow graph must use schema_version 1 and kind vorn.run/workflow-graph"},
       }) {
    auto package = export_project(request);
    ASSERT_FALSE(package) << request.dump();
    EXPECT_EQ(package.error(), error);
  }
}

}  // namespace
}  // namespace ostrel
