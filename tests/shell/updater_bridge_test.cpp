#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "updater_bridge.h"

namespace {

const std::string frameworks = OSTREL_FAKE_FRAMEWORKS_DIR;

// The bridge keeps one controller for the life of the process, so every case runs in a child
// of its own; the child's exit status is the number of failed expectations.
int in_child(const char* mode, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("FAKE_UPDATER_MODE", mode, 1);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

struct Fake {
  void* handle = dlopen((frameworks + "/" GRAPH_OSTREL_UPDATER_FILE).c_str(), RTLD_NOW | RTLD_LOCAL);
  int counter(const char* name) const { return *static_cast<int*>(dlsym(handle, name)); }
  void apply_mode() const { reinterpret_cast<void (*)()>(dlsym(handle, "fake_updater_apply_mode"))(); }
};

bool on_worker(bool (*call)()) {
  bool result = true;
  std::thread([&] { result = call(); }).join();
  return result;
}

TEST(UpdaterBridge, WithoutTheFrameworkNothingStarts) {
  EXPECT_FALSE(graph_ostrel_updater_start_in(nullptr));
  EXPECT_FALSE(graph_ostrel_updater_start_in("/nonexistent/frameworks"));
  EXPECT_FALSE(graph_ostrel_updater_check_for_updates());
  // This test program has no private frameworks folder either.
  EXPECT_FALSE(graph_ostrel_updater_start());
}

TEST(UpdaterBridge, StartsOnceAndChecksForUpdates) {
  EXPECT_EQ(0, in_child("ok", [] {
    int failures = 0;
    failures += graph_ostrel_updater_check_for_updates();  // not started yet
    failures += !graph_ostrel_updater_start_in(frameworks.c_str());
    failures += !graph_ostrel_updater_start_in(frameworks.c_str());
    Fake fake;
    failures += fake.counter("fake_updater_controllers_created") != 1;
    failures += !graph_ostrel_updater_check_for_updates();
    failures += fake.counter("fake_updater_checks") != 1;
    return failures;
  }));
}

TEST(UpdaterBridge, RefusesToActOffTheMainThread) {
  EXPECT_EQ(0, in_child("ok", [] {
    int failures = 0;
    failures += on_worker(graph_ostrel_updater_start);
    failures += !graph_ostrel_updater_start_in(frameworks.c_str());
    failures += on_worker(graph_ostrel_updater_check_for_updates);
    failures += Fake().counter("fake_updater_checks") != 0;
    return failures;
  }));
}

struct BrokenFramework {
  const char* mode;
  int controllers_created;
  int released;
};

class UpdaterBridgeBroken : public testing::TestWithParam<BrokenFramework> {};

TEST_P(UpdaterBridgeBroken, StaysStoppedAndReleasesWhatItMade) {
  const auto broken = GetParam();
  EXPECT_EQ(0, in_child(broken.mode, [&] {
    Fake fake;
    fake.apply_mode();
    int failures = 0;
    failures += graph_ostrel_updater_start_in(frameworks.c_str());
    failures += graph_ostrel_updater_check_for_updates();
    failures += fake.counter("fake_updater_controllers_created") != broken.controllers_created;
    failures += fake.counter("fake_updater_released") != broken.released;
    return failures;
  }));
}

INSTANTIATE_TEST_SUITE_P(Modes, UpdaterBridgeBroken,
                         testing::Values(BrokenFramework{"start-fails", 1, 1},
                                         BrokenFramework{"no-updater", 1, 1},
                                         BrokenFramework{"no-init", 0, 0}),
                         [](const auto& info) {
                           std::string name = info.param.mode;
                           std::erase(name, '-');
                           return name;
                         });

TEST(UpdaterBridge, ControllerWithoutTheCheckActionCannotCheck) {
  EXPECT_EQ(0, in_child("no-check", [] {
    Fake fake;
    fake.apply_mode();
    int failures = 0;
    failures += !graph_ostrel_updater_start_in(frameworks.c_str());
    failures += graph_ostrel_updater_check_for_updates();
    return failures;
  }));
}

}  // namespace
