#pragma once

#include <functional>

namespace ostrel::shell {

// When dispatched work runs: at the loop's next turn, or once the events already waiting (a
// drop that follows a leave) have been handled.
enum class Turn { next, idle };

// The one way onto the GTK main loop, from any thread: `work` runs there once and is destroyed
// there, so the GLib and WebKit objects it holds are released on the loop.
void dispatch(std::function<void()> work, Turn turn = Turn::next);

}  // namespace ostrel::shell
