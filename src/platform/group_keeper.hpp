#pragma once

#include <sys/types.h>

namespace ostrel::platform {

// The keeper of process groups: a small process forked at start-up that ends (SIGKILL) every
// bound child's group still open when the application ends in any way, a crash included. It is
// told each group as the child starts and again before the child is reaped, and acts once its
// socket from the application closes. Start it once, before any thread exists (a fork copies
// only the calling thread). Without it, a crash leaves the groups to the parent-death signal of
// the direct children, which misses what they started: a keeper that cannot start is said so on
// standard error, and the application goes on.
void start_group_keeper_or_warn();

// The application's end of the keeper's socket; -1 when no keeper runs. Fixed before any thread.
int group_keeper_socket();

enum class KeeperNote : int { group_started = 1, group_ended = 2 };

// One note to the keeper; nothing without one, and a keeper that is gone is ignored. Only system
// calls, so a vfork child may make it.
void tell_group_keeper(int socket, KeeperNote note, pid_t group);

}  // namespace ostrel::platform
