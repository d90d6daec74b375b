#include "shell/main_loop.hpp"

#include <glib.h>

#include <utility>

namespace ostrel::shell {

void dispatch(std::function<void()> work, Turn turn) {
  using Work = std::function<void()>;
  g_idle_add_full(
      turn == Turn::next ? G_PRIORITY_DEFAULT : G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace ostrel::shell
