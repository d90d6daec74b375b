#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model.hpp"

namespace ostrel {

// States print as their words in a failed expectation.
inline void PrintTo(const RunState& state, std::ostream* out) { *out << state.text(); }
inline void PrintTo(RunState::Kind state, std::ostream* out) { *out << to_text(state); }
inline void PrintTo(ModelPullState state, std::ostream* out) { *out << to_text(state); }

}  // namespace ostrel

namespace ostrel::testing {

namespace fs = std::filesystem;

// build/bin, where the fakes and the programs are.
fs::path bin_dir();
fs::path fake_runtime();
fs::path fake_workflow_tools();

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets (or unsets, with none) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

void write_text(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);
// The file's lines without their line ends; none when it does not exist.
std::vector<std::string> read_lines(const fs::path& path);
// `text` as one word of a shell script.
std::string shell_quote(const std::string& text);
// A shell script with `body`, made executable.
fs::path write_script(const fs::path& path, const std::string& body);

// True when process `pid` is still there after waiting up to 10 s for it to end (a zombie, ended
// but not yet reaped by its parent, counts as ended); it is then killed, so it leaves with the test.
bool outlives(pid_t pid);
// The same for a whole process group: true when a member is still there after 10 s (zombies
// count as ended); the group is then killed.
bool group_outlives(pid_t group);
// The process that a fake runtime's grandchild named on standard error ("grandchild <pid>").
std::optional<pid_t> fake_grandchild(std::string_view stderr_text);

// A service loaded from `app_data`, with "config.json" naming `workspace` (app_data/workspace by
// default), the runtime and the workflow tools given.
ServicePtr make_service(const fs::path& app_data,
                        std::optional<fs::path> runtime = fake_runtime(),
                        std::optional<fs::path> workflow_tools = std::nullopt,
                        std::optional<fs::path> workspace = std::nullopt);

}  // namespace ostrel::testing
