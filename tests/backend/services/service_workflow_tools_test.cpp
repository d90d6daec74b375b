#include "services/service_workflow_tools.hpp"

#include <gtest/gtest.h>

#include "services/service_paths.hpp"
#include "services/service_support.hpp"
#include "support/test_support.hpp"

namespace ostrel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::make_service;
using testing::read_text;
using testing::write_script;
using testing::write_text;

TEST(RunWorkflowTools, NeedsConfiguredTools) {
  TempDir dir;
  auto service = testing::make_service(dir.path(), std::nullopt, std::nullopt);
  auto tools = run_workflow_tools(*service, {"--version"}, CommandKind::question);
  ASSERT_FALSE(tools);
  EXPECT_EQ(tools.error(), "workflow tools are unavailable");
}

TEST(RunWorkflowTools, RunInTheWorkspace) {
  TempDir dir;
  fs::path tools = write_script(dir.path() / "tools", "pwd -P; echo \"$@\" >&2; exit 4");
  auto service = testing::make_service(dir.path() / "app", std::nullopt, tools);
  auto outcome = run_workflow_tools(*service, {"graph", "compile"}, CommandKind::tools_work);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->stdout_text, workspace_root(*service).string() + "\n");
  EXPECT_EQ(outcome->stderr_text, "graph compile\n");
  EXPECT_EQ(outcome->exit_code, 4);
}

// A stand-in for the workflow tools whose every answer the test chooses through TOOL_*.
constexpr const char* kToolScript = R"(printf '%s\n' "$@" > "$TOOL_LOG"
dir=; id=
while [ $# -gt 0 ]; do
  case "$1" in
    --output) [ -n "${TOOL_OUTPUT+x}" ] && printf '%s' "$TOOL_OUTPUT" > "$2"; shift;;
    --inputs-output) [ -n "${TOOL_INPUTS+x}" ] && printf '%s' "$TOOL_INPUTS" > "$2"; shift;;
    --report-output) [ -n "${TOOL_REPORT+x}" ] && printf '%s' "$TOOL_REPORT" > "$2"; shift;;
    --output-dir) dir=$2; shift;;
    --template-id) id=$2; shift;;
  esac
  shift
done
[ -n "${TOOL_PACKAGE+x}" ] && printf '%s' "$TOOL_PACKAGE" > "$dir/$id.template.json"
printf '%s' "${TOOL_STDOUT-}"
printf '%s' "${TOOL_STDERR-}" >&2
exit "${TOOL_EXIT:-0}")";

Json graph_with_inputs(Json inputs) {
  return Json{{"schema_version", 1}, {"kind", "vorn.run/workflow-graph"}, {"name", "t"},
              {"inputs", std::move(inputs)}, {"nodes", Json::array()}, {"outputs", Json::object()}};
}

class Templates : public ::testing::Test {
 protected:
  void SetUp() override {
    tools = write_script(temp.path() / "tools", kToolScript);
    with_tools = make_service(temp.path() / "app", std::nullopt, tools);
    root = with_tools->config.workspace;
    without_tools = make_service(temp.path() / "app2", std::nullopt, std::nullopt, root);
    folder = templates_dir(root);
  }
  void add_package(const std::string& id, Json extra = Json::object()) {
    Json package{{"contract_version", "vorn.run/graph-template-package.v1"},
                 {"id", id},
                 {"title", "T " + id},
                 {"description", "d"},
                 {"tags", Json::array()},
                 {"graph", id + ".workflow.json"},
                 {"inputs", id + ".inputs.json"}};
    package.update(extra);
    write_text(folder / (id + ".template.json"), package.dump());
    write_text(folder / (id + ".workflow.json"), graph_with_inputs(Json::object()).dump());
    write_text(folder / (id + ".inputs.json"), R"({"v":1})");
  }
  std::vector<std::string> logged_args() {
    std::vector<std::string> args;
    std::string text = read_text(log);
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      args.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return args;
  }
  TempDir temp;
  fs::path tools, root, folder;
  fs::path log = temp.path() / "args.txt";
  ScopedEnv log_env{"TOOL_LOG", (temp.path() / "args.txt").string()};
  ServicePtr with_tools, without_tools;
};

TEST_F(Templates, LocalCatalogWithoutTools) {
  auto empty = list_templates(*without_tools);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ((*empty)["available"], false);
  EXPECT_EQ((*empty)["document"]["result"]["templates"], Json::array());

  add_package("b");
  add_package("a");
  add_package("nested", {{"graph", "sub/g.json"}});
  add_package("other-contract", {{"contract_version", "vorn.run/graph-template-package.v2"}});
  add_package("no-inputs");
  fs::remove(folder / "no-inputs.inputs.json");
  add_package("escape");
  write_text(temp.path() / "outside.json", "{}");
  fs::remove(folder / "escape.workflow.json");
  fs::create_symlink(temp.path() / "outside.json", folder / "escape.workflow.json");
  write_text(folder / "x.template.json.bak", "{");
  write_text(folder / "broken.template.json", "{");

  auto listing = list_templates(*without_tools);
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_EQ((*listing)["available"], true);
  const Json& document = (*listing)["document"];
  EXPECT_EQ(document["exit_code"], 0);
  EXPECT_EQ(document["stdout"], "");
  EXPECT_EQ(document["stderr"], "");
  EXPECT_EQ(document["result"]["contract_version"], "vorn.run/graph-template-catalog.v1");
  const Json& templates = document["result"]["templates"];
  ASSERT_EQ(templates.size(), 2u) << templates.dump();
  EXPECT_EQ(templates[0]["id"], "a");
  EXPECT_EQ(templates[1]["id"], "b");
  EXPECT_EQ(templates[0]["title"], "T a");
}

TEST_F(Templates, ToolsCatalogMergedBehindLocalPackages) {
  add_package("a");
  ScopedEnv out("TOOL_STDOUT", R"({"templates":[{"id":"a","title":"tools a"},{"id":"c"},"x"]})");
  auto listing = list_templates(*with_tools);
  ASSERT_TRUE(listing.has_value()) << listing.error();
  const Json& templates = (*listing)["document"]["result"]["templates"];
  ASSERT_EQ(templates.size(), 3u);
  EXPECT_EQ(templates[0]["title"], "T a");
  EXPECT_EQ(templates[1]["id"], "c");
  EXPECT_EQ(templates[2], "x");
  EXPECT_EQ(logged_args(), (std::vector<std::string>{"graph", "templates", "list", "--json"}));
}

TEST_F(Templates, FailingToolsCarryTheirFailure) {
  ScopedEnv exit_code("TOOL_EXIT", "1");
  ScopedEnv err("TOOL_STDERR", "boom");
  auto listing = list_templates(*with_tools);
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ((*listing)["available"], false);
  EXPECT_EQ((*listing)["document"]["exit_code"], 1);
  EXPECT_EQ((*listing)["document"]["result"], nullptr);
  add_package("a");
  listing = list_templates(*with_tools);
  EXPECT_EQ((*listing)["available"], true);
  EXPECT_EQ((*listing)["document"]["result"], nullptr);
}

TEST_F(Templates, LoadingLocalAndExportedTemplates) {
  add_package("a");
  auto local = load_template(*without_tools, "a");
  ASSERT_TRUE(local.has_value()) << local.error();
  EXPECT_EQ((*local)["inputs"], (Json{{"v", 1}}));
  EXPECT_EQ((*local)["sidecar"], default_editor_sidecar());
  EXPECT_EQ((*local)["document"]["result"],
            (Json{{"source", "local"}, {"status", "loaded"}, {"template_id", "a"}}));
  EXPECT_FALSE(fs::exists(log));

  // A default the editor would round is refused, not handed over to change unseen.
  write_text(folder / "a.inputs.json", R"({"seed":18446744073709551615})");
  auto rounded = load_template(*without_tools, "a");
  ASSERT_FALSE(rounded.has_value());
  EXPECT_TRUE(rounded.error().starts_with(
      "invalid local workflow inputs JSON: the integer 18446744073709551615 at seed cannot be "
      "kept exactly"))
      << rounded.error();

  auto unavailable = load_template(*without_tools, "remote");
  ASSERT_FALSE(unavailable.has_value());
  EXPECT_EQ(unavailable.error(), "workflow tools are unavailable");

  auto silent = load_template(*with_tools, "remote");
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error(), "template export failed: remote");
  auto args = logged_args();
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[3], "remote");
  EXPECT_EQ(args[4], "--output");
  EXPECT_TRUE(args[5].ends_with("/template.workflow.json"));
  EXPECT_TRUE(args[5].starts_with((root / ".vorn-graph-ostrel/requests").string()));

  {
    ScopedEnv err("TOOL_STDERR", "error: unknown template: remote\n");
    ScopedEnv exit_code("TOOL_EXIT", "1");
    EXPECT_EQ(load_template(*with_tools, "remote").error(), "error: unknown template: remote\n");
  }

  Json graph = graph_with_inputs({{"p", {{"type", "string"}, {"default", "hi"}}},
                                  {"q", {{"type", "integer"}}}});
  ScopedEnv output("TOOL_OUTPUT", graph.dump());
  ScopedEnv out("TOOL_STDOUT", R"({"status":"exported"})");
  auto exported = load_template(*with_tools, "remote");
  ASSERT_TRUE(exported.has_value()) << exported.error();
  EXPECT_EQ((*exported)["graph"], graph);
  EXPECT_EQ((*exported)["inputs"], (Json{{"p", "hi"}}));
  EXPECT_EQ((*exported)["document"]["result"]["status"], "exported");

  auto refused = load_template(*with_tools, "../x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "invalid template id: ../x");
}

TEST_F(Templates, Publishing) {
  Json request{{"graph", graph_with_inputs(Json::object())},
               {"template_id", "portrait-batch"},
               {"title", "Portrait Batch"},
               {"description", "Reusable Portrait Batch workflow."},
               {"tags", {"portrait", "video"}}};
  auto failed = publish_template(*with_tools, request);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "template publishing failed");
  auto args = logged_args();
  ASSERT_EQ(args.size(), 20u);
  EXPECT_EQ(args[3], "--graph");
  EXPECT_TRUE(args[4].ends_with("/template.workflow.json"));
  EXPECT_TRUE(args[6].ends_with("/template.inputs.json"));
  EXPECT_EQ(read_text(args[6]), "{}\n");
  EXPECT_EQ(args[8], folder.string());
  EXPECT_EQ(std::vector<std::string>(args.begin() + 9, args.end()),
            (std::vector<std::string>{"--template-id", "portrait-batch", "--title", "Portrait Batch",
                                      "--description", "Reusable Portrait Batch workflow.",
                                      "--tag", "portrait", "--tag", "video", "--json"}));

  ScopedEnv package("TOOL_PACKAGE", R"({"id":"portrait-batch","title":"Portrait Batch"})");
  request["tags"] = "ignored";
  auto published = publish_template(*with_tools, request);
  ASSERT_TRUE(published.has_value()) << published.error();
  EXPECT_EQ((*published)["template"]["id"], "portrait-batch");
  EXPECT_EQ(logged_args().size(), 16u);

  struct Case {
    Json change;
    const char* error;
  };
  const Case cases[] = {
      {{{"graph", nullptr}}, "graph must be an object"},
      {{{"inputs", Json::array()}}, "inputs must be an object"},
      {{{"template_id", ""}}, "template_id must be a non-empty string"},
      {{{"template_id", "../evil"}}, "invalid template id: ../evil"},
      {{{"template_id", "a/b"}}, "invalid template id: a/b"},
      {{{"title", 1}}, "title must be a non-empty string"},
      {{{"description", nullptr}}, "description must be a non-empty string"},
      {{{"tags", {"ok", ""}}}, "template tags must be non-empty strings"},
  };
  for (const auto& c : cases) {
    Json changed = request;
    changed.update(c.change);
    auto result = publish_template(*with_tools, changed);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(publish_template(*with_tools, Json::array()).error(), "template must be an object");
  EXPECT_EQ(publish_template(*without_tools, request).error(), "workflow tools are unavailable");
}

TEST_F(Templates, ComfyInspection) {
  ScopedEnv out("TOOL_STDOUT", R"({"status":"ok"})");
  auto inspected = inspect_comfy(*with_tools, Json{{"workflow", nullptr}});
  ASSERT_TRUE(inspected.has_value()) << inspected.error();
  EXPECT_EQ((*inspected)["result"], (Json{{"status", "ok"}}));
  auto args = logged_args();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[2], "inspect");
  EXPECT_EQ(read_text(args[3]), "null\n");

  std::size_t folders_before = std::distance(fs::directory_iterator(root / ".vorn-graph-ostrel/requests"),
                                             fs::directory_iterator());
  EXPECT_EQ(inspect_comfy(*with_tools, Json::object()).error(), "workflow is required");
  std::size_t folders_after = std::distance(fs::directory_iterator(root / ".vorn-graph-ostrel/requests"),
                                            fs::directory_iterator());
  EXPECT_EQ(folders_after, folders_before + 1);
  EXPECT_EQ(inspect_comfy(*with_tools, Json(1)).error(),
            "Comfy inspection request must be an object");
}

TEST_F(Templates, ComfyImport) {
  Json comfy{{"1", {{"class_type", "SaveImage"}}}};
  Json request{{"workflow", comfy}, {"model", "image-krea2-turbo"}, {"asset_root", "assets/comfy"}};
  EXPECT_EQ(import_comfy(*with_tools, request).error(), "Comfy workflow import failed");
  auto args = logged_args();
  ASSERT_EQ(args.size(), 13u);
  EXPECT_EQ(args[4], "--model");
  EXPECT_EQ(args[5], "image-krea2-turbo");
  EXPECT_EQ(args[10], "--asset-root");
  EXPECT_EQ(args[11], (root / "assets/comfy").string());
  EXPECT_EQ(args[12], "--json");

  ScopedEnv graph("TOOL_OUTPUT", R"({"kind":"vorn.run/workflow-graph"})");
  {
    ScopedEnv err("TOOL_STDERR", "only the graph");
    EXPECT_EQ(import_comfy(*with_tools, request).error(), "only the graph");
  }
  ScopedEnv inputs("TOOL_INPUTS", R"({"prompt":"a cat"})");
  request["asset_root"] = "";
  auto imported = import_comfy(*with_tools, request);
  ASSERT_TRUE(imported.has_value()) << imported.error();
  EXPECT_EQ(logged_args().size(), 11u);
  EXPECT_EQ((*imported)["inputs"], (Json{{"prompt", "a cat"}}));
  EXPECT_EQ((*imported)["sidecar"], default_editor_sidecar());
  EXPECT_EQ((*imported)["graph"]["kind"], "vorn.run/workflow-graph");

  fs::create_directory_symlink(temp.path(), root / "out");
  struct Case {
    Json change;
    const char* error;
  };
  const Case cases[] = {
      {{{"asset_root", "../x"}}, "invalid workspace path: ../x"},
      {{{"asset_root", "out/x"}}, "invalid workspace path: out/x"},
      {{{"model", ""}}, "model must be a non-empty string"},
  };
  for (const auto& c : cases) {
    fs::remove(log);
    Json changed = request;
    changed.update(c.change);
    EXPECT_EQ(import_comfy(*with_tools, changed).error(), c.error);
    EXPECT_FALSE(fs::exists(log));
  }
  Json no_workflow = request;
  no_workflow.erase("workflow");
  EXPECT_EQ(import_comfy(*with_tools, no_workflow).error(), "workflow is required");
}

TEST_F(Templates, ProgramCompilation) {
  std::size_t folders = std::distance(fs::directory_iterator(root / ".vorn-graph-ostrel/requests"),
                                      fs::directory_iterator());
  EXPECT_EQ(compile_program(*with_tools, Json{{"program", Json::array()}}).error(),
            "workflow program must be an object");
  EXPECT_EQ(std::distance(fs::directory_iterator(root / ".vorn-graph-ostrel/requests"),
                          fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(folders));
  EXPECT_EQ(compile_program(*with_tools, Json("x")).error(), "compile request must be an object");

  Json program{{"kind", "vorn.run/workflow-program"}};
  EXPECT_EQ(compile_program(*with_tools, Json{{"program", program}}).error(),
            "workflow program compilation failed");
  auto args = logged_args();
  ASSERT_EQ(args.size(), 8u);
  EXPECT_EQ(read_text(args[2]), program.dump(2) + "\n");
  EXPECT_TRUE(args[4].ends_with("/compiled.workflow.json"));
  EXPECT_TRUE(args[6].ends_with("/compile-report.json"));

  ScopedEnv graph("TOOL_OUTPUT", R"({"nodes":[]})");
  ScopedEnv report("TOOL_REPORT", "not json");
  EXPECT_TRUE(compile_program(*with_tools, Json{{"program", program}})
                  .error()
                  .starts_with("invalid workflow compile report JSON: "));
  ScopedEnv good_report("TOOL_REPORT", R"({"status":"compiled"})");
  auto compiled = compile_program(*with_tools, Json{{"program", program}});
  ASSERT_TRUE(compiled.has_value()) << compiled.error();
  EXPECT_EQ((*compiled)["report"]["status"], "compiled");
  EXPECT_EQ((*compiled)["graph"], (Json{{"nodes", Json::array()}}));
  EXPECT_EQ((*compiled)["document"]["exit_code"], 0);
}

}  // namespace
}  // namespace ostrel
