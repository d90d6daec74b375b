#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "lib.hpp"
#include "platform/group_keeper.hpp"
#include "platform/threads.hpp"

#if defined(OSTREL_HAVE_SHELL)
#include "shell/shell.hpp"
#endif

namespace {

// Children and later writes must never land on a descriptor the caller left closed.
void reopen_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  reopen_closed_standard_streams();
  signal(SIGPIPE, SIG_IGN);
  // Before any thread: the keeper is a fork of this one.
  ostrel::platform::start_group_keeper_or_warn();
  ostrel::platform::set_current_thread_name("main");
#if defined(OSTREL_HAVE_SHELL)
  return ostrel::app_main(argc, argv, &ostrel::shell::run_desktop);
#else
  return ostrel::app_main(argc, argv, nullptr);
#endif
}
