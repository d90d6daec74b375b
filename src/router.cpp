#include "router.hpp"

#include <cstring>
#include <exception>
#include <vector>

#include <fmt/core.h>

#include "commands.hpp"
#include "platform/files.hpp"
#include "platform/threads.hpp"
#include "text.hpp"

namespace ostrel {

namespace {

bool same_name(std::string_view command, std::string_view name) {
  return command.size() == name.size() && std::memcmp(command.data(), name.data(), name.size()) == 0;
}

std::string argument_error(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The string argument `key`, or the argument error text.
Result<std::string> string_argument(const Json& args, std::string_view key, std::string_view command) {
  auto found = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || found == args.end()) {
    return fail(argument_error(key, command,
                               fmt::format("command {} missing required key {}", command, key)));
  }
  if (!found->is_string()) return fail(argument_error(key, command, invalid_type(*found, "a string")));
  return found->get<std::string>();
}

Result<Json> take_argument(const AsyncCommand& command, const Json& args,
                           std::string_view args_text) {
  switch (command.argument) {
    case ArgumentKind::none: return Json(nullptr);
    case ArgumentKind::value: {
      auto value = string_argument(args, "value", command.name);
      if (!value) return fail(value.error());
      return Json(*value);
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
      return *found;
    }
  }
  return Json(nullptr);
}

const AsyncCommand* find_async(std::string_view name) {
  for (auto table : {desktop_commands(), run_commands(), workspace_commands()}) {
    for (const auto& command : table) {
      if (same_name(command.name, name)) return &command;
    }
  }
  return nullptr;
}

const SyncCommand* find_sync(std::string_view name) {
  for (const auto& command : byte_commands()) {
    if (same_name(command.name, name)) return &command;
  }
  return nullptr;
}

void answer_sync(const SyncCommand& command, const ServicePtr& service, const Json& args,
                 const Responder& responder) {
  std::vector<std::string> values;
  for (auto key : command.keys) {
    auto value = string_argument(args, key, command.name);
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

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", echo(name));
}

bool route_command(const ServicePtr& service, std::string_view name, const Json& args,
                   Responder responder, std::string_view args_text) {
  const AsyncCommand* async = find_async(name);
  const SyncCommand* sync = async ? nullptr : find_sync(name);
  if (!async && !sync) return false;
  if (!service) {
    responder(Reply::error("the desktop service is not loaded yet"));
    return true;
  }
  if (sync) {
    try {
      answer_sync(*sync, service, args, responder);
    } catch (const std::exception& error) {
      responder(Reply::error(fmt::format("command {} failed: {}", sync->name, error.what())));
    }
    return true;
  }
  auto argument = take_argument(*async, args, args_text);
  if (!argument) {
    responder(Reply::error(argument.error()));
    return true;
  }
  if (async->at_once) {
    std::optional<Reply> reply = guarded_reply(*async, [&]() -> std::optional<Result<std::string>> {
      return async->at_once(service, *argument);
    });
    if (reply) {
      responder(std::move(*reply));
      return true;
    }
  }
  platform::spawn_blocking([async, service, argument = std::move(*argument),
                            responder = std::move(responder)] {
    std::optional<Reply> reply = guarded_reply(*async, [&]() -> std::optional<Result<std::string>> {
      return async->body(service, argument);
    });
    responder(std::move(*reply));
  });
  return true;
}

}  // namespace ostrel
