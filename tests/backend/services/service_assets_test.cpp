#include "services/service_assets.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "support/test_support.hpp"

namespace ostrel {
namespace {

using testing::TempDir;
using testing::make_service;
using testing::read_text;
using testing::write_text;

TEST(AssetNames, StoredNamesAndContentTypes) {
  struct Case {
    std::string source;
    std::string stored;
    const char* type;
  };
  const Case cases[] = {
      {"photo (1).JPG", "photo--1-.JPG", "image/jpeg"},
      {"..hidden.txt", "hidden.txt", "application/octet-stream"},
      {"\xc3\xa9\xc3\xa8", "asset", "application/octet-stream"},
      {"\xc3\xa9\xc3\xa8.png", "png", "application/octet-stream"},
      {"..", "asset", "application/octet-stream"},
      {"clip.MOV", "clip.MOV", "video/quicktime"},
      {"a b/c.png", "a-b-c.png", "image/png"},
      {"scene.GLTF", "scene.GLTF", "model/gltf+json"},
      {"song.m4a", "song.m4a", "audio/mp4"},
      {"README", "README", "application/octet-stream"},
      {std::string(200, 'a') + ".png", std::string(120, 'a'), "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(asset_file_name(c.source), c.stored);
    EXPECT_EQ(content_type_for_path(c.stored), c.type);
  }
}

class AssetImport : public ::testing::Test {
 protected:
  void SetUp() override {
    service = make_service(temp.path() / "app", std::nullopt);
    root = service->config.workspace;
  }
  fs::path source(const std::string& relative, const std::string& bytes = "data") {
    fs::path path = temp.path() / "drop" / relative;
    write_text(path, bytes);
    return path;
  }
  Json paths(std::initializer_list<fs::path> files) {
    Json list = Json::array();
    for (const auto& file : files) list.push_back(file.string());
    return Json{{"paths", list}};
  }
  TempDir temp;
  ServicePtr service;
  fs::path root;
};

TEST_F(AssetImport, CopiesIntoOneBatchFolderWithUniqueNames) {
  auto first = source("one/a.png", "12345");
  auto second = source("two/a.png");
  auto third = source("three/a.png");
  auto fourth = source("four/a-2.png");
  auto readme = source("one/README", "");
  auto readme2 = source("two/README");
  auto imported = import_assets(*service, paths({first, second, third, fourth, readme, readme2}));
  ASSERT_TRUE(imported.has_value()) << imported.error();
  const Json& assets = (*imported)["assets"];
  ASSERT_EQ(assets.size(), 6u);
  std::string batch = assets[0]["path"].get<std::string>().substr(0, 39);
  EXPECT_TRUE(std::regex_match(batch, std::regex("assets/[0-9a-f]{32};?"))) << batch;
  const char* stored[] = {"a.png", "a-2.png", "a-3.png", "a-2-2.png", "README", "README-2"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(assets[i]["path"], batch + "/" + stored[i]);
  }
  EXPECT_EQ(assets[0], (Json{{"name", "a.png"}, {"path", batch + "/a.png"},
                             {"content_type", "image/png"}, {"size_bytes", 5}}));
  EXPECT_EQ(assets[3]["name"], "a-2.png");
  EXPECT_EQ(assets[4]["size_bytes"], 0);
  EXPECT_EQ(read_text(root / batch / "a.png"), "12345");

  auto again = import_assets(*service, paths({first}));
  ASSERT_TRUE(again.has_value());
  EXPECT_NE((*again)["assets"][0]["path"], assets[0]["path"]);
}

TEST_F(AssetImport, CopiesAreWholeWithTheSourcesPermissionsAndNoTemporary) {
  auto script = source("run.sh", std::string(300000, 's'));
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  auto imported = import_assets(*service, paths({script}));
  ASSERT_TRUE(imported.has_value()) << imported.error();
  const fs::path copy = root / (*imported)["assets"][0]["path"].get<std::string>();
  EXPECT_EQ(read_text(copy), std::string(300000, 's'));
  EXPECT_EQ(static_cast<mode_t>(fs::status(copy).permissions()), 0750 & ~mask);
  for (const auto& entry : fs::directory_iterator(copy.parent_path())) {
    EXPECT_EQ(entry.path(), copy);
  }
}

TEST_F(AssetImport, LinksAreResolvedToTheirTarget) {
  auto shot = source("shot.jpg", "JPEG");
  fs::create_symlink(shot, temp.path() / "drop/link.png");
  auto imported = import_assets(*service, paths({temp.path() / "drop/link.png"}));
  ASSERT_TRUE(imported.has_value()) << imported.error();
  const Json& asset = (*imported)["assets"][0];
  EXPECT_EQ(asset["name"], "shot.jpg");
  EXPECT_EQ(asset["content_type"], "image/jpeg");
  EXPECT_TRUE(asset["path"].get<std::string>().ends_with("/shot.jpg"));
}

TEST_F(AssetImport, RefusalsCopyNothing) {
  auto good = source("good.png");
  fs::create_directories(temp.path() / "drop/folder");
  std::string folder = (temp.path() / "drop/folder").string();
  std::string missing = (temp.path() / "drop/missing.png").string();
  std::string bad_name = (temp.path() / "drop/bad\xff.png").string();
  write_text(bad_name, "x");
  Json many = Json::array();
  for (int i = 0; i < 65; ++i) many.push_back(good.string());
  struct Case {
    Json request;
    std::string error;
  };
  const Case cases[] = {
      {Json::array(), "asset import request must be an object"},
      {Json{{"paths", "x"}}, "asset import paths must be an array"},
      {Json{{"paths", Json::array()}}, "select at least one file to import"},
      {Json{{"paths", many}}, "a single drop can import at most 64 files"},
      {Json{{"paths", {good.string(), ""}}}, "asset import paths must be non-empty strings"},
      {Json{{"paths", {good.string(), 3}}}, "asset import paths must be non-empty strings"},
      {Json{{"paths", {good.string(), folder}}}, "asset is not a file: " + folder},
      {Json{{"paths", {good.string(), missing}}}, "No such file or directory (os error 2)"},
      {Json{{"paths", {good.string(), bad_name}}}, "asset name is invalid: " + bad_name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto imported = import_assets(*service, c.request);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error(), c.error);
  }
  EXPECT_TRUE(fs::is_empty(root / "assets"));

  many.erase(64);
  auto sixty_four = import_assets(*service, Json{{"paths", many}});
  ASSERT_TRUE(sixty_four.has_value()) << sixty_four.error();
  EXPECT_EQ((*sixty_four)["assets"].size(), 64u);
  EXPECT_EQ((*sixty_four)["assets"][63]["path"].get<std::string>().substr(40), "good-64.png");
}

TEST_F(AssetImport, RunArtifactsAreCopiedWhenDeclared) {
  fs::path run_folder = root / "runs/flow-abc";
  write_text(run_folder / "nodes/01-gen/image.png", "PNG");
  write_text(run_folder / "nodes/01-gen/photo (1).JPG", "JPG");
  write_text(temp.path() / "secret.png", "SECRET");
  fs::create_symlink(temp.path() / "secret.png", run_folder / "escape.png");
  Json manifest{{"outputs", {{{"name", "image"}, {"path", "nodes/01-gen/image.png"}},
                             {{"name", "photo"}, {"path", "nodes/01-gen/photo (1).JPG"}},
                             {{"name", "escape"}, {"path", "escape.png"}}}}};
  write_text(run_folder / "run.json", manifest.dump());
  RunRecord record;
  record.id = "abc";
  record.run_directory = run_folder;
  record.state = RunState::finished;
  service->runs.put(record);

  auto imported = import_run_artifact(*service, Json{{"id", "abc"}, {"path", "nodes/01-gen/image.png"}});
  ASSERT_TRUE(imported.has_value()) << imported.error();
  const Json& asset = (*imported)["asset"];
  EXPECT_TRUE(std::regex_match(asset["path"].get<std::string>(),
                               std::regex("assets/[0-9a-f]{32}/image\\.png")))
      << asset.dump();
  EXPECT_EQ(asset["name"], "image.png");
  EXPECT_EQ(asset["content_type"], "image/png");
  EXPECT_EQ(asset["size_bytes"], 3);
  EXPECT_EQ(read_text(root / asset["path"].get<std::string>()), "PNG");

  auto renamed = import_run_artifact(*service, Json{{"id", "abc"}, {"path", "nodes/01-gen/photo (1).JPG"}});
  ASSERT_TRUE(renamed.has_value()) << renamed.error();
  EXPECT_EQ((*renamed)["asset"]["name"], "photo (1).JPG");
  EXPECT_TRUE((*renamed)["asset"]["path"].get<std::string>().ends_with("/photo--1-.JPG"));

  struct Case {
    Json request;
    const char* error;
  };
  const Case cases[] = {
      {Json("x"), "run artifact import request must be an object"},
      {Json{{"path", "image.png"}}, "id must be a non-empty string"},
      {Json{{"id", "abc"}}, "path must be a non-empty string"},
      {Json{{"id", "nope"}, {"path", "image.png"}}, "unknown Ostrel run: nope"},
      {Json{{"id", "abc"}, {"path", "../image.png"}}, "invalid artifact path"},
      {Json{{"id", "abc"}, {"path", "image.png"}}, "artifact is not declared by this run"},
      {Json{{"id", "abc"}, {"path", "escape.png"}}, "artifact is unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    auto result = import_run_artifact(*service, c.request);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace ostrel
