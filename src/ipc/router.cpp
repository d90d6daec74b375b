#include "ipc/router.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/core.h>

#include "ipc/commands.hpp"
#include "platform/files.hpp"
#include "platform/threads.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

std::string argument_error(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The string argument `key`, taken out of `args`, or the argument error text.
Result<std::string> take_string(Json& args, std::string_view key, std::string_view command) {
  auto found = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || found == args.end()) {
    return fail(argument_error(key, command,
                               fmt::format("command {} missing required key {}", command, key)));
  }
  if (!found->is_string()) return fail(argument_error(key, command, invalid_type(*found, "a string")));
  return std::move(found->get_ref<std::string&>());
}

// The command's argument, taken out of `args`: a request can be most of a large body's tree.
Result<Json> take_argument(const AsyncCommand& command, Json& args, std::string_view args_text) {
  switch (command.argument) {
    case ArgumentKind::none: return Json(nullptr);
    case ArgumentKind::value: {
      auto value = take_string(args, "value", command.name);
      if (!value) return fail(value.error());
      return Json(std::move(*value));
    }
    case ArgumentKind::request: {
      auto found = args.is_object() ? args.find("request") : args.end();
      if (!args.is_object() || found == args.end()) {
        return fail(argument_error("request", command.name,
                                   fmt::format("command {} missing required key request", command.name)));
      }
      if (command.check) {
        if (auto checked = command.check(*found, args_text); !checked) {
          return fail(argument_error("request", command.name, checked.error()));
        }
      }
      return std::move(*found);
    }
  }
  return Json(nullptr);
}

template <class Command>
const Command* find_in(std::span<const Command> table, std::string_view name) {
  for (const auto& command : table) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

const CommandTables& product_tables() {
  static const CommandTables tables{{desktop_commands(), run_commands(), workspace_commands()},
                                    byte_commands(),
                                    platform::spawn_blocking};
  return tables;
}

void answer_sync(const SyncCommand& command, const ServicePtr& service, Json& args,
                 const Responder& responder) {
  std::vector<std::string> values;
  for (auto key : command.keys) {
    auto value = take_string(args, key, command.name);
    if (!value) return responder(Reply::error(value.error()));
    values.push_back(std::move(*value));
  }
  auto path = command.resolve(*service, values);
  if (!path) return responder(Reply::error(path.error()));
  auto bytes = platform::read_file_bytes(*path);
  if (!bytes) return responder(Reply::error(bytes.error()));
  responder(Reply::bytes(std::move(*bytes)));
}

// The reply of one run of a command's body; none when the body gave none. A body that throws
// is answered with the task failure text, wherever it ran.
template <class Body>
std::optional<Reply> guarded_reply(const AsyncCommand& command, Body&& body) {
  try {
    std::optional<Result<std::string>> result = body();
    if (!result) return std::nullopt;
    return *result ? Reply::json(std::move(**result)) : Reply::error(std::move(result->error()));
  } catch (const std::exception& error) {
    return Reply::error(fmt::format("task for command {} failed: {}", command.name, error.what()));
  } catch (...) {
    return Reply::error(fmt::format("task for command {} failed", command.name));
  }
}

// Answers at once when the command can, else queues its body on the pool. The job frees its
// argument and lets go of the body's share before it answers.
void answer_async(const CommandTables& tables, const AsyncCommand& command,
                  const ServicePtr& service, IpcArguments& call, std::string_view args_text,
                  const Responder& answer) {
  auto argument = take_argument(command, call.args, args_text);
  if (!argument) return answer(Reply::error(argument.error()));
  if (command.at_once) {
    std::optional<Reply> reply = guarded_reply(command, [&]() -> std::optional<Result<std::string>> {
      return command.at_once(service, *argument);
    });
    if (reply) return answer(std::move(*reply));
  }
  const AsyncCommand* body = &command;
  Status queued = tables.spawn([body, service, argument = std::move(*argument), share = call.share,
                                answer]() mutable {
    std::optional<Reply> reply = guarded_reply(*body, [&]() -> std::optional<Result<std::string>> {
      return body->body(service, argument);
    });
    free_json(argument);
    share.reset();
    answer(std::move(*reply));  // a body always gives a result, or throws
  });
  if (!queued) {
    answer(Reply::error(fmt::format("command {} could not start: {}", command.name, queued.error())));
  }
}

}  // namespace

// The room large bodies share, and their turns at it.
class LargeBodies {
 public:
  // Waits until a body of `size` bytes fits beside those admitted, after every body that came
  // before it.
  void admit(std::size_t size) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(lock, [&] { return ticket == serving_ && (held_ == 0 || held_ + size <= room_); });
    ++serving_;
    held_ += size;
    // The next in turn may fit as well.
    turn_.notify_all();
  }

  // Memory a large tree took stays with the allocator, in the arena of the thread that built it,
  // spread over pages that also hold a few blocks of later calls: the next large body, decoded on
  // another thread and so in another arena, would not reuse it, and nothing would return it to
  // the system. The trim hands back every free page of every arena.
  void release(std::size_t size) {
    {
      std::lock_guard lock(mutex_);
      held_ -= size;
    }
    turn_.notify_all();
    malloc_trim(0);
  }

 private:
  static constexpr std::size_t room_ = ipc_body_limit;
  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t held_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

class LargeBodyShare {
 public:
  LargeBodyShare(LargeBodies& bodies, std::size_t size) : bodies_(bodies), size_(size) {
    bodies_.admit(size_);
  }
  ~LargeBodyShare() { bodies_.release(size_); }
  LargeBodyShare(const LargeBodyShare&) = delete;
  LargeBodyShare& operator=(const LargeBodyShare&) = delete;

 private:
  LargeBodies& bodies_;
  std::size_t size_;
};

namespace {

// The allocator raises its thresholds as it frees large blocks: once a block of up to 32 MiB (a
// body, a growing buffer) has been freed, smaller blocks than that come from the arenas rather
// than from mappings of their own, and each arena keeps up to twice as much free at its end,
// where no trim reaches. Set before the first body is decoded, they stay at their defaults.
void keep_allocator_thresholds() {
  static const bool kept = [] {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    return true;
  }();
  (void)kept;
}

// Never destroyed: a job may still let go of its share while the process ends.
LargeBodies& large_bodies() {
  static LargeBodies& bodies = *new LargeBodies;
  return bodies;
}

}  // namespace

Status check_ipc_body_size(std::size_t size) {
  if (size <= ipc_body_limit) return {};
  return fail(fmt::format("IPC arguments are too large: a body may hold at most {} MiB",
                          ipc_body_limit >> 20));
}

Result<IpcArguments> decode_ipc_arguments(std::string_view body) {
  keep_allocator_thresholds();
  if (auto size = check_ipc_body_size(body.size()); !size) return fail(size.error());
  if (body.empty()) return IpcArguments();
  IpcArguments decoded;
  if (body.size() >= large_ipc_body) {
    decoded.share = std::make_shared<LargeBodyShare>(large_bodies(), body.size());
  }
  auto parsed = parse_json_value(body);
  if (!parsed) return fail("invalid IPC arguments: " + parsed.error().message);
  decoded.args = std::move(*parsed);
  // The reader takes a NUL byte for the end of the text, so a document it accepted may still
  // have bytes after it.
  if (auto nul = body.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = body.substr(0, nul);
    const auto line_start = before.rfind('\n');
    const std::size_t column = line_start == std::string_view::npos ? nul + 1 : nul - line_start;
    return fail(fmt::format(
        "invalid IPC arguments: parse error at line {}, column {}: syntax error while parsing "
        "value - unexpected NUL byte; expected end of input",
        std::count(before.begin(), before.end(), '\n') + 1, column));
  }
  if (!decoded.args.is_object()) return fail("IPC arguments must be a JSON object");
  return decoded;
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", echo(name));
}

bool route_command(const ServicePtr& service, std::string_view name, IpcArguments args,
                   Responder responder, std::string_view args_text) {
  return route_command(product_tables(), service, name, std::move(args), std::move(responder),
                       args_text);
}

bool route_command(const CommandTables& tables, const ServicePtr& service, std::string_view name,
                   IpcArguments args, Responder responder, std::string_view args_text) {
  const AsyncCommand* async = nullptr;
  for (auto table : tables.async) {
    if ((async = find_in(table, name))) break;
  }
  const SyncCommand* sync = async ? nullptr : find_in(tables.sync, name);
  if (!async && !sync) return false;

  // From here on the call is answered exactly once, whichever path gives the answer first.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Responder answer = [answered, responder = std::move(responder)](Reply reply) {
    if (!answered->exchange(true)) responder(std::move(reply));
  };
  const std::string_view command_name = async ? async->name : sync->name;
  try {
    if (!service) {
      answer(Reply::error("the desktop service is not loaded yet"));
    } else if (sync) {
      answer_sync(*sync, service, args.args, answer);
    } else {
      answer_async(tables, *async, service, args, args_text, answer);
    }
  } catch (const std::exception& error) {
    answer(Reply::error(fmt::format("command {} failed: {}", command_name, error.what())));
  } catch (...) {
    answer(Reply::error(fmt::format("command {} failed", command_name)));
  }
  return true;
}

}  // namespace ostrel
