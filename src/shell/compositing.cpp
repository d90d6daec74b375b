#include "shell/compositing.hpp"

#include "platform/files.hpp"

namespace ostrel::shell {

bool compositing_off(const std::optional<std::string>& user_setting,
                     const std::filesystem::path& device_folder) {
  return !user_setting && !platform::has_render_node(device_folder);
}

}  // namespace ostrel::shell
