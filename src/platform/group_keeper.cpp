#include "platform/group_keeper.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/os_error.hpp"
#include "result.hpp"

namespace ostrel::platform {

namespace {

int keeper_socket = -1;

struct Note {
  std::int32_t kind;
  std::int32_t group;
};

// Where the keeper reads its notes once it has closed everything else.
constexpr int kNotesFd = 3;

// A group is noted ended before its leader is reaped. Until then the leader, running or a
// zombie, holds the id, and notes arrive in the order they were sent, so the keeper never holds
// the id of a group that ended normally: a reused id is never killed. Once the application is
// gone, init reaps the leaders it left, but the keeper acts at once, and ids are handed out in a
// cycle: none comes round again in between.
[[noreturn]] void keep_groups(int socket) {
  // Its own session, deaf to what a terminal or a session manager sends the application's group:
  // it must outlast the application.
  ::setsid();
  for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU,
                           SIGUSR1, SIGUSR2}) {
    ::signal(number, SIG_IGN);
  }
#if defined(__linux__)
  ::prctl(PR_SET_NAME, "ostrel-keeper");
#endif
  // None of the application's descriptors stays open here: whoever reads its output or holds its
  // files must see them close with the application.
  if (socket != kNotesFd && ::dup2(socket, kNotesFd) < 0) ::_exit(1);
  const int null_fd = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) {
    if (null_fd < 0 || ::dup2(null_fd, fd) < 0) ::close(fd);
  }
  ::close_range(kNotesFd + 1, ~0U, 0);
  (void)::chdir("/");

  std::vector<pid_t> groups;
  for (;;) {
    Note note;
    const ssize_t got = ::recv(kNotesFd, &note, sizeof note, 0);
    if (got < 0 && errno == EINTR) continue;
    // End of file: the application's end has closed, however the application ended.
    if (got != static_cast<ssize_t>(sizeof note)) break;
    if (note.kind == static_cast<std::int32_t>(KeeperNote::group_started)) {
      groups.push_back(note.group);
    } else if (const auto it = std::find(groups.begin(), groups.end(), note.group);
               it != groups.end()) {
      groups.erase(it);
    }
  }
  for (const pid_t group : groups) ::kill(-group, SIGKILL);
  ::_exit(0);
}

Status start_group_keeper() {
  if (keeper_socket >= 0) return {};
  int ends[2];
  // Packets, so that notes sent by many threads at once never interleave.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    return fail(last_os_error_text());
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    return fail(os_error_text(error));
  }
  if (pid == 0) {
    ::close(ends[0]);
    keep_groups(ends[1]);
  }
  ::close(ends[1]);
  keeper_socket = ends[0];
  return {};
}

}  // namespace

void start_group_keeper_or_warn() {
  if (auto keeper = start_group_keeper(); !keeper) {
    std::fprintf(stderr, "runtime processes may outlive a crash: %s\n", keeper.error().c_str());
  }
}

int group_keeper_socket() { return keeper_socket; }

void tell_group_keeper(int socket, KeeperNote note, pid_t group) {
  if (socket < 0) return;
  const Note message{static_cast<std::int32_t>(note), static_cast<std::int32_t>(group)};
  // Blocking: a note dropped could leave a group behind, or keep the id of one that ended.
  while (::send(socket, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

}  // namespace ostrel::platform
