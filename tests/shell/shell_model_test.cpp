#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/compositing.hpp"
#include "shell/download_names.hpp"
#include "shell/menu.hpp"
#include "shell/ui_assets.hpp"
#include "shell/window_state.hpp"

namespace {

namespace fs = std::filesystem;

class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("ostrel-shell-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
  fs::path dir_;
};

using WindowStateFile = TempDir;

TEST_F(WindowStateFile, RoundTripKeepsOtherWindows) {
  const auto file = dir_ / "config" / ".window-state.json";
  ASSERT_TRUE(ostrel::shell::write_window_state(file, "other", {1, 2, 300, 400}).has_value());
  ostrel::shell::WindowState main{10, -20, 1200, 800, true, false, true, true};
  ASSERT_TRUE(ostrel::shell::write_window_state(file, "main", main).has_value());

  auto read = ostrel::shell::read_window_state(file, "main");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->x, 10);
  EXPECT_EQ(read->y, -20);
  EXPECT_EQ(read->width, 1200);
  EXPECT_EQ(read->height, 800);
  EXPECT_TRUE(read->maximized);
  EXPECT_FALSE(read->fullscreen);
  auto other = ostrel::shell::read_window_state(file, "other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->width, 300);
}

TEST_F(WindowStateFile, UnusableContentMeansFirstStart) {
  const auto file = dir_ / ".window-state.json";
  for (const std::string text : {
           "",
           "{not json",
           "[]",
           R"({"main": 3})",
           R"({"other": {"x": 0, "y": 0, "width": 10, "height": 10}})",
           R"({"main": {"x": 0, "y": 0, "width": 0, "height": 10}})",
           R"({"main": {"x": 0, "y": 0, "width": "wide", "height": 10}})",
           R"({"main": {"x": 0, "width": 10, "height": 10}})",
           R"({"main": {"x": 0, "y": 0, "width": 99999999999, "height": 10}})",
       }) {
    write(file, text);
    EXPECT_FALSE(ostrel::shell::read_window_state(file, "main")) << text;
  }
  EXPECT_FALSE(ostrel::shell::read_window_state(dir_ / "missing.json", "main"));
}

TEST_F(WindowStateFile, DamagedFileIsReplacedOnSave) {
  const auto file = dir_ / ".window-state.json";
  write(file, "{not json");
  ASSERT_TRUE(ostrel::shell::write_window_state(file, "main", {5, 6, 900, 650}).has_value());
  EXPECT_TRUE(ostrel::shell::read_window_state(file, "main"));
}

using DeviceFolder = TempDir;

TEST_F(DeviceFolder, CompositingStaysOnlyWhereARenderNodeOpens) {
  // What each entry of the folder is: a file that opens, a folder (which never opens for
  // writing, even for root) or a link to nothing.
  enum class Kind { file, folder, dangling };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Kind>> entries;
    bool off;
  };
  const std::vector<Case> cases = {
      {"no device folder", {}, true},
      {"only the display card", {{"card0", Kind::file}}, true},
      {"a render node", {{"card0", Kind::file}, {"renderD128", Kind::file}}, false},
      {"a render node that cannot be opened", {{"renderD128", Kind::folder}}, true},
      {"a link to no render node", {{"renderD128", Kind::dangling}}, true},
      {"a second render node that opens",
       {{"renderD128", Kind::dangling}, {"renderD129", Kind::file}},
       false},
  };
  for (const auto& [what, entries, off] : cases) {
    const auto folder = dir_ / what;
    if (!entries.empty()) fs::create_directories(folder);
    for (const auto& [name, kind] : entries) {
      if (kind == Kind::file) write(folder / name, "");
      if (kind == Kind::folder) fs::create_directory(folder / name);
      if (kind == Kind::dangling) fs::create_symlink(dir_ / "gone", folder / name);
    }
    EXPECT_EQ(ostrel::shell::compositing_off(std::nullopt, folder), off) << what;
  }
}

TEST_F(DeviceFolder, TheUsersOwnCompositingSettingIsLeftToWebKit) {
  for (const std::string setting : {"1", "0", ""}) {
    EXPECT_FALSE(ostrel::shell::compositing_off(setting, dir_ / "none")) << setting;
  }
}

TEST(DefaultMenu, HelpEndsWithTheDisabledUpdateEntry) {
  auto menu = ostrel::shell::default_menu("Vorn Graph Ostrel");
  std::vector<std::string> titles;
  for (const auto& child : menu.children) titles.push_back(child.text);
  EXPECT_EQ(titles, (std::vector<std::string>{"Vorn Graph Ostrel", "File", "Edit", "View", "Window",
                                              "Help"}));
  for (bool enabled : {false, true}) {
    auto copy = menu;
    ostrel::shell::add_update_entry(copy, enabled);
    auto* help = ostrel::shell::find_child(copy, ostrel::shell::help_submenu_id);
    ASSERT_TRUE(help);
    ASSERT_FALSE(help->children.empty());
    const auto& last = help->children.back();
    EXPECT_EQ(last.id, "graph_ostrel_check_for_updates");
    EXPECT_EQ(last.text, "Check for Updates\u2026");
    EXPECT_EQ(last.enabled, enabled);
    EXPECT_TRUE(last.accelerator.empty());
  }
}

TEST(DefaultMenu, WithoutHelpTheUpdateEntryIsDropped) {
  auto menu = ostrel::shell::default_menu("Vorn Graph Ostrel");
  std::erase_if(menu.children, [](const auto& item) { return item.id == "help"; });
  const auto before = menu.children.size();
  ostrel::shell::add_update_entry(menu, true);
  EXPECT_EQ(menu.children.size(), before);
  for (const auto& child : menu.children) {
    for (const auto& item : child.children) EXPECT_NE(item.id, "graph_ostrel_check_for_updates");
  }
  // Selecting other entries, or the entry while no framework runs, changes nothing.
  ostrel::shell::on_menu_event("graph_ostrel_check_for_updates");
  ostrel::shell::on_menu_event("graph_ostrel_check_for_updates_");
}

TEST(DownloadNames, TheNumberGoesBeforeTheWholeSuffixOfTheApplicationsDocuments) {
  const std::pair<std::string, std::string> cases[] = {
      {"untitled-workflow.vorngraph.json", "untitled-workflow (2).vorngraph.json"},
      {"portrait.workflow.json", "portrait (2).workflow.json"},
      {"portrait.inputs.json", "portrait (2).inputs.json"},
      {"result.txt", "result (2).txt"},
      {"frame.0001.png", "frame.0001 (2).png"},
      {"archive.tar.gz", "archive.tar (2).gz"},
      {"notes", "notes (2)"},
      {".vorngraph.json", ".vorngraph (2).json"},
      {".hidden", ".hidden (2)"},
  };
  for (const auto& [name, numbered] : cases) {
    EXPECT_EQ(ostrel::shell::numbered_file_name(name, 2), numbered) << name;
  }
}

using DownloadFolder = TempDir;

TEST_F(DownloadFolder, ASecondAndThirdSaveOfOneNameTakeTheNextNumbers) {
  const std::string suggested = "untitled-workflow.vorngraph.json";
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const auto target = ostrel::shell::unused_destination(dir_, suggested);
    EXPECT_EQ(target.parent_path(), dir_);
    names.push_back(target.filename().string());
    write(target, "{}");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"untitled-workflow.vorngraph.json",
                                             "untitled-workflow (1).vorngraph.json",
                                             "untitled-workflow (2).vorngraph.json"}));
  // A suggested path keeps only its last part; an empty one or a dot part becomes "download".
  EXPECT_EQ(ostrel::shell::unused_destination(dir_, "../../etc/result.txt"), dir_ / "result.txt");
  EXPECT_EQ(ostrel::shell::unused_destination(dir_, ".."), dir_ / "download");
  EXPECT_EQ(ostrel::shell::unused_destination(dir_, ""), dir_ / "download");
}

TEST(PagePolicy, ReachesNoWebAddressAndAllowsMediaFromBlobs) {
  auto context = ostrel::shell::build_app_context();
  ASSERT_TRUE(context) << context.error();
  const std::string policy = context->content_security_policy;
  EXPECT_NE(policy.find("connect-src ipc:;"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("http"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("localhost"), std::string::npos) << policy;
  EXPECT_NE(policy.find("img-src 'self' asset: blob: data:"), std::string::npos) << policy;
  EXPECT_NE(policy.find("media-src 'self' asset: blob: data:"), std::string::npos) << policy;
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("font-src 'self' data:"), std::string::npos) << policy;
  const std::string hash(ostrel::ui::index_script_hash());
  EXPECT_NE(policy.find("script-src 'self' ostrel: asset: " + hash), std::string::npos) << policy;
  EXPECT_EQ(context->window.width, 1440);
  EXPECT_EQ(context->window.height, 900);
  EXPECT_EQ(context->window.min_width, 900);
  EXPECT_EQ(context->window.min_height, 650);
  EXPECT_EQ(context->window.title, "Vorn Graph Ostrel");
  EXPECT_EQ(context->version, "0.3.5");
}

// The sibling scripts a built script names in quotes ("./name.js"): the chunks it imports.
std::vector<std::string> chunk_references(const std::string& script) {
  std::vector<std::string> names;
  for (std::size_t at = script.find("./"); at != std::string::npos; at = script.find("./", at + 2)) {
    if (at == 0 || std::string("\"'`").find(script[at - 1]) == std::string::npos) continue;
    std::size_t end = at + 2;
    while (end < script.size() && (std::isalnum(static_cast<unsigned char>(script[end])) ||
                                   script[end] == '-' || script[end] == '_' || script[end] == '.'))
      ++end;
    std::string name = script.substr(at + 2, end - at - 2);
    if (end < script.size() && script[end] == script[at - 1] && name.ends_with(".js"))
      names.push_back(name);
  }
  return names;
}

TEST(EmbeddedUi, EveryFileDecompressesToItsSize) {
  auto files = ostrel::ui::embedded_files();
  ASSERT_FALSE(files.empty());
  int scripts = 0, styles = 0;
  std::vector<std::string> imported;
  for (const auto& file : files) {
    auto bytes = ostrel::ui::decompress(file);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes->size(), file.size) << file.path;
    if (file.content_type.find("charset") != std::string_view::npos && file.size > 1024) {
      EXPECT_LT(file.brotli.size(), file.size / 2) << file.path;  // text is stored compressed
    }
    if (file.path.starts_with("/assets/")) {
      scripts += file.path.ends_with(".js");
      styles += file.path.ends_with(".css");
      if (file.path.ends_with(".js")) {
        for (const auto& name : chunk_references(*bytes)) imported.push_back("/assets/" + name);
      }
    }
    EXPECT_FALSE(file.path.ends_with(".map")) << file.path << ": source maps stay out of the program";
  }
  // The page's script, and the views it loads when first shown: every chunk a script imports is
  // in the program, served as a script.
  EXPECT_GE(scripts, 1);
  EXPECT_EQ(styles, 1);
  EXPECT_FALSE(imported.empty());
  for (const auto& path : imported) {
    const auto* chunk = ostrel::ui::find_embedded_file(path);
    ASSERT_TRUE(chunk) << path;
    EXPECT_EQ(chunk->content_type, "text/javascript; charset=utf-8") << path;
  }
  for (const char* path : {"/brand/mark.svg", "/brand/lockup.svg", "/apple-touch-icon.png"}) {
    EXPECT_TRUE(ostrel::ui::find_embedded_file(path)) << path;
  }
  EXPECT_FALSE(ostrel::ui::find_embedded_file("/missing.js"));
  EXPECT_FALSE(ostrel::ui::find_embedded_file("/../index.html"));
}

TEST(EmbeddedUi, ThePageIsTheOneTheUiDefines) {
  const auto* root = ostrel::ui::find_embedded_file("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->path, "/index.html");
  auto page = ostrel::ui::decompress(*root);
  ASSERT_TRUE(page);
  for (const char* part : {"<html lang=\"en\">", "<meta charset=\"UTF-8\" />",
                           "content=\"width=device-width, initial-scale=1.0\"",
                           "content=\"#0c0e12\"", "href=\"/brand/mark.svg\"",
                           "href=\"/apple-touch-icon.png\"", "<title>Vorn Graph Ostrel</title>",
                           "<script type=\"module\" crossorigin",
                           "<div id=\"root\"><main class=\"startup\" aria-busy=\"true\">",
                           "<span>Starting Graph Ostrel</span>"}) {
    EXPECT_NE(page->find(part), std::string::npos) << part;
  }
  const auto hash = ostrel::ui::index_script_hash();
  EXPECT_TRUE(hash.starts_with("'sha256-"));
  EXPECT_EQ(hash.size(), 53u);
}

}  // namespace
