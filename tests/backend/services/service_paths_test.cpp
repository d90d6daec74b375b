#include "services/service_paths.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace ostrel {
namespace {

using testing::TempDir;

TEST(ServicePaths, CopiesOfTheConfiguredPaths) {
  TempDir dir;
  fs::path tools = testing::write_script(dir.path() / "tools", "exit 0");
  auto service = testing::make_service(dir.path() / "app", testing::fake_runtime(), tools);
  EXPECT_EQ(workspace_root(*service), fs::canonical(dir.path() / "app" / "workspace"));
  auto runtime = runtime_path(*service);
  ASSERT_TRUE(runtime) << runtime.error();
  EXPECT_EQ(*runtime, testing::fake_runtime());
  EXPECT_EQ(workflow_tools_path(*service), tools);
}

TEST(ServicePaths, UnconfiguredProgramsHaveFixedTexts) {
  TempDir dir;
  auto service = testing::make_service(dir.path(), std::nullopt, std::nullopt);
  auto runtime = runtime_path(*service);
  ASSERT_FALSE(runtime);
  EXPECT_EQ(runtime.error(), "vorn.run is not configured; open Desktop Settings to locate it");
  EXPECT_EQ(workflow_tools_path(*service), std::nullopt);
}

}  // namespace
}  // namespace ostrel
