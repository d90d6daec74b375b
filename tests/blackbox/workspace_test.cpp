// The workspace command families through ostrel-harness, against the two fakes.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "support/blackbox.hpp"
#include "support/test_support.hpp"

namespace ostrel {
namespace {

using blackbox::Harness;

// A 200 reply as JSON; any other answer's text (the error string) as the error.
Result<Json> reply_json(const Harness& harness, std::string_view command, const Json& args) {
  auto reply = harness.post(command, args);
  auto parsed = reply.json();
  if (reply.status != 200) {
    if (parsed && parsed->is_string()) return fail(parsed->get<std::string>());
    return fail(reply.body);
  }
  if (!parsed) return fail("reply is not JSON: " + parsed.error());
  return *parsed;
}
using testing::ScopedEnv;
using testing::TempDir;
using testing::fake_runtime;
using testing::fake_workflow_tools;
using testing::make_service;
using testing::write_text;

class Workspace : public ::testing::Test {
 protected:
  void SetUp() override {
    auto service = make_service(temp.path() / "app", fake_runtime(), fake_workflow_tools());
    workspace = service->config.workspace;
  }
  Harness& harness() {
    if (!harness_) harness_.emplace(Harness::start(temp.path() / "app"));
    return *harness_;
  }
  Json ok(std::string_view command, const Json& args = Json::object()) {
    auto reply = reply_json(harness(), command, args);
    EXPECT_TRUE(reply.has_value()) << command << ": " << reply.error();
    return reply.value_or(Json());
  }
  std::string error(std::string_view command, const Json& args = Json::object()) {
    auto reply = reply_json(harness(), command, args);
    EXPECT_FALSE(reply.has_value()) << command << " answered " << reply->dump();
    return reply ? std::string() : reply.error();
  }

  TempDir temp;
  ScopedEnv state{"FAKE_VORN_STATE_DIR", (temp.path() / "fake-state").string()};
  fs::path workspace;
  std::optional<Harness> harness_;
};

Json greeting_graph() {
  return Json{{"schema_version", 1},
              {"kind", "vorn.run/workflow-graph"},
              {"name", "Greeting"},
              {"inputs", {{"who", {{"type", "string"}, {"default", "world"}}}}},
              {"nodes", {{{"id", "hello"}, {"kind", "text.value"},
                          {"arguments", {{"value", {{"$ref", "inputs.who"}}}}}}}},
              {"outputs", {{"message", {{"$ref", "nodes.hello.outputs.text"}}}}}};
}

TEST_F(Workspace, ProjectSavedListedLoadedExportedImported) {
  Json graph = greeting_graph();
  Json program{{"kind", "vorn.run/workflow-program"}, {"steps", Json::array()}};
  Json saved = ok("ostrel_save_project",
                  {{"request", {{"path", "workflows/greeting"}, {"graph", graph},
                                {"inputs", {{"who", "Ada"}}}, {"program", program}}}});
  EXPECT_EQ(saved, (Json{{"path", "workflows/greeting"}, {"status", "saved"}}));

  Json listing = ok("ostrel_projects");
  ASSERT_EQ(listing["projects"].size(), 1u) << listing.dump();
  EXPECT_EQ(listing["projects"][0]["path"], "workflows/greeting");
  EXPECT_EQ(listing["projects"][0]["name"], "greeting");

  Json loaded = ok("ostrel_load_project", {{"value", "workflows/greeting"}});
  EXPECT_EQ(loaded["graph"], graph);
  EXPECT_EQ(loaded["inputs"], (Json{{"who", "Ada"}}));
  EXPECT_EQ(loaded["program"], program);
  EXPECT_EQ(loaded["sidecar"]["kind"], "vorn.run/workflow-editor");

  loaded.erase("path");
  Json package = ok("ostrel_export_project", {{"request", loaded}});
  EXPECT_EQ(package["contract_version"], "vorn.run/graph-ostrel-project.v1");
  Json imported = ok("ostrel_import_project", {{"request", package}});
  EXPECT_EQ(imported, loaded);

  EXPECT_EQ(error("ostrel_load_project", {{"value", "../escape"}}), "invalid project path: ../escape");
  EXPECT_EQ(error("ostrel_load_project"),
            "invalid args `value` for command `ostrel_load_project`: command ostrel_load_project "
            "missing required key value");
  package["contract_version"] = "vorn.run/graph-ostrel-project.v2";
  EXPECT_EQ(error("ostrel_import_project", {{"request", package}}),
            "project package must use vorn.run/graph-ostrel-project.v1");
}

TEST_F(Workspace, AssetsImportedWithContentTypesAndServedBack) {
  write_text(temp.path() / "drop/photo (1).JPG", "jpeg bytes");
  write_text(temp.path() / "drop/clip.mov", "mov");
  write_text(temp.path() / "drop/notes", "");
  Json reply = ok("ostrel_import_assets",
                  {{"request", {{"paths", {(temp.path() / "drop/photo (1).JPG").string(),
                                           (temp.path() / "drop/clip.mov").string(),
                                           (temp.path() / "drop/notes").string()}}}}});
  const Json& assets = reply["assets"];
  ASSERT_EQ(assets.size(), 3u);
  EXPECT_EQ(assets[0]["name"], "photo (1).JPG");
  EXPECT_EQ(assets[0]["content_type"], "image/jpeg");
  EXPECT_EQ(assets[0]["size_bytes"], 10);
  EXPECT_EQ(assets[1]["content_type"], "video/quicktime");
  EXPECT_EQ(assets[2]["content_type"], "application/octet-stream");
  std::string path = assets[0]["path"];
  EXPECT_TRUE(path.ends_with("/photo--1-.JPG")) << path;

  auto bytes = harness().post("ostrel_input_asset", {{"path", path}});
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.body, "jpeg bytes");
  EXPECT_EQ(error("ostrel_input_asset", {{"path", "assets/../config.json"}}),
            "invalid input asset path: assets/../config.json");
  EXPECT_EQ(error("ostrel_input_asset", {{"path", "assets"}}), "input asset is unavailable");

  // An imported file too large to preview stays imported; only its bytes are refused.
  write_text(temp.path() / "drop/long.mp4", "");
  fs::resize_file(temp.path() / "drop/long.mp4", 32U * 1024U * 1024U + 1U);
  Json large = ok("ostrel_import_assets", {{"request", {{"paths", {(temp.path() / "drop/long.mp4").string()}}}}});
  EXPECT_EQ(error("ostrel_input_asset", {{"path", large["assets"][0]["path"]}}),
            "input asset is larger than the 32 MiB limit");
  EXPECT_EQ(error("ostrel_import_assets", {{"request", {{"paths", Json::array()}}}}),
            "select at least one file to import");
}

TEST_F(Workspace, RunArtifactImported) {
  Json run = ok("ostrel_start_run", {{"request", {{"graph", greeting_graph()}}}});
  std::string id = run["id"];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (run["state"] != "finished" && run["state"] != "failed" &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run = ok("ostrel_inspect_run", {{"value", id}});
  }
  ASSERT_EQ(run["state"], "finished") << run.dump();
  ASSERT_FALSE(run["artifacts"].empty()) << run.dump();
  std::string artifact = run["artifacts"][0]["path"];
  Json imported = ok("ostrel_import_run_artifact", {{"request", {{"id", id}, {"path", artifact}}}});
  EXPECT_EQ(imported["asset"]["name"], fs::path(artifact).filename().string());
  auto bytes = harness().post("ostrel_input_asset", {{"path", imported["asset"]["path"]}});
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.body.size(), imported["asset"]["size_bytes"].get<std::size_t>());
  EXPECT_EQ(error("ostrel_import_run_artifact", {{"request", {{"id", id}, {"path", "nope.png"}}}}),
            "artifact is not declared by this run");
}

TEST_F(Workspace, CatalogModelsAndExecutors) {
  Json catalog = ok("ostrel_catalog");
  EXPECT_EQ(catalog["exit_code"], 0);
  std::set<std::string> kinds;
  for (const Json& node : catalog["result"]["nodes"]) kinds.insert(node["kind"]);
  EXPECT_TRUE(kinds.contains("text.value"));

  Json models = ok("ostrel_models");
  EXPECT_EQ(models["exit_code"], 0);
  EXPECT_TRUE(models["result"]["inventory"]["rows"].is_array());
  Json executors = ok("ostrel_executors");
  EXPECT_TRUE(executors["result"]["executors"].is_array());
  Json probe = ok("ostrel_executor_probe", {{"value", "ssh:gpu-box"}});
  EXPECT_EQ(probe["exit_code"], 0);
  EXPECT_EQ(probe["result"]["reference"], "ssh:gpu-box");
  Json unknown = ok("ostrel_executor_probe", {{"value", "ssh:nowhere"}});
  EXPECT_NE(unknown["exit_code"], 0);
  EXPECT_NE(unknown["stderr"].get<std::string>().find("unknown executor"), std::string::npos);

  Json preflight = ok("ostrel_model_preflight", {{"request", {{"target", "video-lite-v1"}}}});
  EXPECT_EQ(preflight["exit_code"], 0);
  EXPECT_TRUE(preflight["result"]["result"]["models"].is_array());
  EXPECT_EQ(error("ostrel_model_preflight", {{"request", {{"target", "Image-Model"}}}}),
            "invalid model id: Image-Model");
}

Json poll_pull(Workspace& test, Harness& harness, const std::string& model,
               std::set<std::string>* states) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    auto pull = reply_json(harness, "ostrel_inspect_model_pull", {{"value", model}});
    EXPECT_TRUE(pull.has_value()) << pull.error();
    if (!pull) return Json();
    if (states) states->insert((*pull)["state"]);
    if ((*pull)["state"] == "installed" || (*pull)["state"] == "failed") return *pull;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "pull did not finish: " << pull->dump();
      return *pull;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  (void)test;
}

TEST_F(Workspace, ModelPulledWithProgressObservedByPolling) {
  ScopedEnv delay("FAKE_VORN_PULL_DELAY_MS", "40");
  ScopedEnv steps("FAKE_VORN_PULL_STEPS", "10");
  Json started = ok("ostrel_model_pull", {{"request", {{"target", "video-lite-v1"}}}});
  EXPECT_EQ(started["model"], "video-lite-v1");
  Json again = ok("ostrel_model_pull", {{"request", {{"target", "video-lite-v1"}}}});
  EXPECT_NE(again["state"], "installed");  // busy: the running pull's record

  std::set<std::string> states;
  Json pull = poll_pull(*this, harness(), "video-lite-v1", &states);
  EXPECT_EQ(pull["state"], "installed") << pull.dump();
  EXPECT_TRUE(states.contains("downloading")) << pull.dump();
  EXPECT_EQ(pull["percent"], 100.0);
  EXPECT_EQ(pull["detail"], "Installed");
  EXPECT_TRUE(pull["install_path"].is_string());
  EXPECT_TRUE(pull["total_bytes"].is_number());
  EXPECT_EQ(pull["received_bytes"], pull["total_bytes"]);
  EXPECT_NE(pull["stderr"].get<std::string>().find("Downloading"), std::string::npos);

  ok("ostrel_model_pull", {{"request", {{"target", "image-xl-licensed"}}}});
  Json refused = poll_pull(*this, harness(), "image-xl-licensed", nullptr);
  EXPECT_EQ(refused["state"], "failed");
  EXPECT_EQ(refused["detail"],
            "error: model image-xl-licensed requires accepting its license; pass "
            "--accept-model-license");
  ok("ostrel_model_pull",
     {{"request", {{"target", "image-xl-licensed"}, {"accept_license", true}}}});
  EXPECT_EQ(poll_pull(*this, harness(), "image-xl-licensed", nullptr)["state"], "installed");

  EXPECT_EQ(error("ostrel_inspect_model_pull", {{"value", "never-pulled"}}),
            "no model install is tracked for never-pulled");
}

TEST_F(Workspace, TemplatesListedLoadedPublished) {
  Json catalog = ok("ostrel_templates");
  EXPECT_EQ(catalog["available"], true);
  std::set<std::string> ids;
  for (const Json& entry : catalog["document"]["result"]["templates"]) ids.insert(entry["id"]);
  EXPECT_TRUE(ids.contains("portrait-batch")) << catalog.dump();

  Json loaded = ok("ostrel_load_template", {{"value", "text-greeting"}});
  EXPECT_EQ(loaded["graph"]["kind"], "vorn.run/workflow-graph");
  EXPECT_TRUE(loaded["inputs"].is_object());
  EXPECT_EQ(loaded["sidecar"]["kind"], "vorn.run/workflow-editor");
  EXPECT_EQ(error("ostrel_load_template", {{"value", "no-such-template"}}),
            "error: unknown template: no-such-template\n");

  Json published = ok("ostrel_publish_template",
                      {{"request", {{"graph", greeting_graph()},
                                    {"inputs", {{"who", "Ada"}}},
                                    {"template_id", "greeting"},
                                    {"title", "Greeting"},
                                    {"description", "Reusable Greeting workflow."},
                                    {"tags", {"text"}}}}});
  EXPECT_EQ(published["template"]["id"], "greeting");
  EXPECT_EQ(published["document"]["exit_code"], 0);

  catalog = ok("ostrel_templates");
  const Json& templates = catalog["document"]["result"]["templates"];
  ASSERT_FALSE(templates.empty());
  EXPECT_EQ(templates[0]["id"], "greeting");  // local packages come first
  Json local = ok("ostrel_load_template", {{"value", "greeting"}});
  EXPECT_EQ(local["document"]["result"]["source"], "local");
  EXPECT_EQ(local["inputs"], (Json{{"who", "Ada"}}));
}

TEST_F(Workspace, ComfyInspectedAndImportedProgramCompiled) {
  Json comfy = {
      {"3", {{"class_type", "KSampler"}, {"inputs", {{"seed", 7}}}}},
      {"4", {{"class_type", "CheckpointLoaderSimple"}, {"inputs", {{"ckpt_name", "x.safetensors"}}}}},
      {"6", {{"class_type", "CLIPTextEncode"}, {"inputs", {{"text", "a lighthouse"}}}}},
      {"9", {{"class_type", "SaveImage"}, {"inputs", {{"images", {"8", 0}}}}}},
  };
  Json report = ok("ostrel_inspect_comfy", {{"request", {{"workflow", comfy}}}});
  EXPECT_EQ(report["exit_code"], 0) << report.dump();
  EXPECT_EQ(report["result"]["format"], "api");
  Json invalid = ok("ostrel_inspect_comfy", {{"request", {{"workflow", nullptr}}}});
  EXPECT_NE(invalid["exit_code"], 0);

  Json imported = ok("ostrel_import_comfy",
                     {{"request", {{"workflow", comfy}, {"model", "image-krea2-turbo"}}}});
  EXPECT_EQ(imported["graph"]["kind"], "vorn.run/workflow-graph");
  EXPECT_TRUE(imported["inputs"].is_object());
  EXPECT_EQ(imported["sidecar"]["kind"], "vorn.run/workflow-editor");
  EXPECT_EQ(error("ostrel_import_comfy", {{"request", {{"workflow", comfy},
                                                      {"model", "image-krea2-turbo"},
                                                      {"asset_root", "../x"}}}}),
            "invalid workspace path: ../x");

  Json program = {
      {"schema_version", 1},
      {"kind", "vorn.run/workflow-program"},
      {"name", "Greeting program"},
      {"inputs", Json::object()},
      {"modules",
       {{"say",
         {{"parameters", {{"text", {{"type", "string"}}}}},
          {"nodes", {{{"id", "hello"}, {"kind", "text.value"},
                      {"arguments", {{"value", {{"$param", "text"}}}}}}}},
          {"outputs", {{"text", {{"$ref", "nodes.hello.outputs.text"}}}}}}}}},
      {"steps", {{{"id", "first"}, {"module", "say"}, {"arguments", {{"text", "hi"}}}}}},
      {"outputs", {{"message", {{"$ref", "steps.first.outputs.text"}}}}},
  };
  auto compiled = reply_json(harness(), "ostrel_compile_program", {{"request", {{"program", program}}}});
  ASSERT_TRUE(compiled.has_value()) << compiled.error();
  EXPECT_EQ((*compiled)["graph"]["kind"], "vorn.run/workflow-graph");
  EXPECT_FALSE((*compiled)["graph"]["nodes"].empty());
  EXPECT_TRUE((*compiled)["report"].is_object());
  EXPECT_EQ(error("ostrel_compile_program", {{"request", {{"program", Json::array()}}}}),
            "workflow program must be an object");
}

}  // namespace
}  // namespace ostrel
