#include "services/service_catalog.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace ostrel {
namespace {

using testing::TempDir;
using testing::make_service;
using testing::read_text;
using testing::write_script;
using testing::write_text;

TEST(NodeCatalog, AnswersTheRuntimesDocumentUnchanged) {
  TempDir temp;
  auto log = temp.path() / "args.txt";
  auto runtime = write_script(temp.path() / "runtime", "echo \"$*\" > '" + log.string() +
                                                           "'\npwd >> '" + log.string() +
                                                           "'\necho 'not json'\nexit 3");
  auto service = make_service(temp.path() / "app", runtime);
  auto document = node_catalog(*service);
  ASSERT_TRUE(document.has_value()) << document.error();
  EXPECT_EQ(*document, (Json{{"exit_code", 3}, {"result", nullptr}, {"stderr", ""},
                             {"stdout", "not json\n"}}));
  EXPECT_EQ(read_text(log), "graph catalog --json\n" + service->config.workspace.string() + "\n");

  auto unconfigured = make_service(temp.path() / "none", std::nullopt);
  auto refused = node_catalog(*unconfigured);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "vorn.run is not configured; open Desktop Settings to locate it");
}

class InputAsset : public ::testing::Test {
 protected:
  void SetUp() override {
    service = make_service(temp.path() / "app", std::nullopt);
    workspace = service->config.workspace;
    write_text(workspace / "assets/a.png", "PNGDATA");
    write_text(temp.path() / "outside.png", "SECRET");
    fs::create_symlink(temp.path() / "outside.png", workspace / "assets/escape.png");
    fs::create_symlink(workspace / "assets/a.png", workspace / "assets/alias.png");
    fs::create_symlink(temp.path(), workspace / "up");
  }
  TempDir temp;
  ServicePtr service;
  fs::path workspace;
};

TEST_F(InputAsset, ResolvesFilesInsideTheWorkspaceOnly) {
  struct Case {
    const char* path;
    std::optional<const char*> bytes;
    const char* error;
  };
  const Case cases[] = {
      {"assets/a.png", "PNGDATA", ""},
      {"assets/./a.png", "PNGDATA", ""},
      {"assets//a.png", "PNGDATA", ""},
      {"assets/alias.png", "PNGDATA", ""},
      {"assets/../x.png", std::nullopt, "invalid input asset path: assets/../x.png"},
      {"/etc/passwd", std::nullopt, "invalid input asset path: /etc/passwd"},
      {"assets/escape.png", std::nullopt, "input asset is unavailable"},
      {"up/outside.png", std::nullopt, "input asset is unavailable"},
      {"assets", std::nullopt, "input asset is unavailable"},
      {"assets/missing.png", std::nullopt, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto resolved = resolve_input_asset(*service, c.path);
    if (c.bytes) {
      ASSERT_TRUE(resolved.has_value()) << resolved.error();
      EXPECT_EQ(read_text(*resolved), *c.bytes);
      EXPECT_EQ(*resolved, fs::canonical(workspace / "assets/a.png"));
    } else {
      ASSERT_FALSE(resolved.has_value());
      EXPECT_EQ(resolved.error(), c.error);
    }
  }
}

TEST_F(InputAsset, RefusesFilesOverTheLimit) {
  struct Case {
    std::uintmax_t size;
    bool answered;
  };
  const Case cases[] = {{kInputAssetMaxBytes, true}, {kInputAssetMaxBytes + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    write_text(workspace / "assets/big.mov", "");
    fs::resize_file(workspace / "assets/big.mov", c.size);
    auto resolved = resolve_input_asset(*service, "assets/big.mov");
    if (c.answered) {
      ASSERT_TRUE(resolved.has_value()) << resolved.error();
    } else {
      ASSERT_FALSE(resolved.has_value());
      EXPECT_EQ(resolved.error(), "input asset is larger than the 32 MiB limit");
    }
  }
}

}  // namespace
}  // namespace ostrel
