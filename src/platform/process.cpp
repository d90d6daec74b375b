#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.hpp"

extern char** environ;

namespace ostrel::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error_text());
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// posix_spawn resources released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

Result<Child> Child::spawn(const SpawnOptions& options) {
  SpawnSetup setup;
  std::optional<Pipe> out, err;
  if (options.capture_stdout) {
    auto made = make_pipe();
    if (!made) return fail(made.error());
    out = std::move(*made);
    posix_spawn_file_actions_adddup2(&setup.actions, out->write_end.get(), STDOUT_FILENO);
  }
  if (options.capture_stderr) {
    auto made = make_pipe();
    if (!made) return fail(made.error());
    err = std::move(*made);
    posix_spawn_file_actions_adddup2(&setup.actions, err->write_end.get(), STDERR_FILENO);
  }
  if (!options.inherit_stdin) {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd->c_str());

  // The parent ignores SIGPIPE; the child gets the default back, and an empty signal mask.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_text;
  argv_text.reserve(options.args.size() + 1);
  argv_text.push_back(options.program.string());
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, options.program.c_str(), &setup.actions, &setup.attributes,
                         argv.data(), environ);
  if (rc != 0) return fail(os_error_text(rc));

  Child child;
  child.pid_ = pid;
  if (out) child.stdout_ = std::move(out->read_end);
  if (err) child.stderr_ = std::move(err->read_end);
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    this->~Child();
    new (this) Child(std::move(other));
  }
  return *this;
}

Child::~Child() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

Result<std::optional<int>> Child::try_wait() {
  if (exit_code_) return exit_code_;
  if (pid_ <= 0) return fail("no child process");
  int status;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(last_os_error_text());
  if (got == 0) return std::optional<int>();
  exit_code_ = exit_code_of(status);
  return exit_code_;
}

Result<int> Child::wait() {
  if (exit_code_) return *exit_code_;
  if (pid_ <= 0) return fail("no child process");
  int status;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(last_os_error_text());
  exit_code_ = exit_code_of(status);
  return *exit_code_;
}

Status Child::kill() {
  if (!running()) return {};
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return fail(last_os_error_text());
  return {};
}

Result<std::string> read_to_end(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Result<CapturedOutput> run_captured(const SpawnOptions& options) {
  auto spawned = Child::spawn(options);
  if (!spawned) return fail(spawned.error());
  Child child = std::move(*spawned);
  UniqueFd out = child.take_stdout();
  UniqueFd err = child.take_stderr();
  CapturedOutput captured;

  pollfd fds[2];
  std::string* sinks[2] = {&captured.stdout_bytes, &captured.stderr_bytes};
  UniqueFd* owners[2] = {&out, &err};
  char buffer[65536];
  for (;;) {
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (*owners[i]) {
        fds[count] = {owners[i]->get(), POLLIN, 0};
        which[count++] = i;
      }
    }
    if (count == 0) break;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int i = which[k];
      ssize_t got = ::read(owners[i]->get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return fail(last_os_error_text());
      }
      if (got == 0) {
        owners[i]->reset();
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  auto code = child.wait();
  if (!code) return fail(code.error());
  captured.exit_code = *code;
  return captured;
}

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 with `invalid` set to how many bytes
// make up the maximal invalid subpart (each replaced by one U+FFFD).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& invalid) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  invalid = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      invalid = k;
      return 0;
    }
    unsigned char b = byte(i + k);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      invalid = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid;
    std::size_t length = utf8_sequence(bytes, i, invalid);
    if (length) {
      text.append(bytes.substr(i, length));
      i += length;
    } else {
      text += "\xEF\xBF\xBD";
      i += invalid;
    }
  }
  return text;
}

bool valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid;
    std::size_t length = utf8_sequence(bytes, i, invalid);
    if (!length) return false;
    i += length;
  }
  return true;
}

}  // namespace ostrel::platform
