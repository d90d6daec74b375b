#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/commands.hpp"
#include "json/json_text.hpp"
#include "model.hpp"

namespace ostrel {

// One answer to one IPC call.
struct Reply {
  enum class Kind { json, bytes, error };
  Kind kind = Kind::error;
  std::string body;  // compact JSON text, raw bytes, or the error text

  static Reply json(std::string text) { return {Kind::json, std::move(text)}; }
  static Reply bytes(std::string data) { return {Kind::bytes, std::move(data)}; }
  static Reply error(std::string text) { return {Kind::error, std::move(text)}; }
};

// Called exactly once, possibly later and on another thread: a carrier that must answer on its
// own loop hands the reply over itself.
using Responder = std::function<void(Reply)>;

class LargeBodyShare;

// The argument object of one IPC call. One decoded from a large body also holds that body's share
// of the room large bodies have together (see decode_ipc_arguments), given back once the call is
// answered and its values are gone.
struct IpcArguments {
  // A call made in code has no body, and so no share.
  IpcArguments(Json args = Json::object()) : args(std::move(args)) {}
  IpcArguments(IpcArguments&&) = default;
  IpcArguments& operator=(IpcArguments&&) = default;
  ~IpcArguments() { free_json(args); }

  std::shared_ptr<LargeBodyShare> share;  // before `args`, so it outlives them
  Json args;
};

// True when `name` is a command (the responder is then answered, now or later); false leaves the
// call untouched and the carrier answers "Command {} not found". `args` is the argument object,
// whose `request` or `value` the command takes over rather than copies; `args_text`, when the
// carrier has it, the text it was parsed from, for what the tree no longer shows (a key given
// twice). A command that waits on the pool lets go of its argument, and of the body's share,
// before it answers, so memory a large call took is free by the time its caller has the answer.
bool route_command(const ServicePtr& service, std::string_view name, IpcArguments args,
                   Responder responder, std::string_view args_text = {});

// What a route dispatches over: the command tables, and where the jobs that wait go (a failure
// means the job was refused unrun). route_command uses this build's tables and the blocking pool.
struct CommandTables {
  std::vector<std::span<const AsyncCommand>> async;
  std::span<const SyncCommand> sync;
  std::function<Status(std::function<void()> job)> spawn;
};
bool route_command(const CommandTables& tables, const ServicePtr& service, std::string_view name,
                   IpcArguments args, Responder responder, std::string_view args_text = {});

// The largest IPC body a carrier takes, well above the largest real document: a body is held
// several times over while it is decoded, so one without a bound could take the process's memory.
inline constexpr std::size_t ipc_body_limit = std::size_t{64} << 20;

// Whether a body of `size` bytes may be decoded; else the error text every carrier answers,
// also one that refuses a body before it has read all of it.
[[nodiscard]] Status check_ipc_body_size(std::size_t size);

// Bodies of this size or more are large, and take turns: the large bodies being decoded and
// answered at once add up to at most ipc_body_limit bytes (one alone always may). One that does
// not fit waits, in the order the bodies came; a smaller body never waits. A body's tree takes
// many times its size, so this bounds what large bodies sent together can take; once the last of
// them is done, the memory their trees took goes back to the system.
inline constexpr std::size_t large_ipc_body = std::size_t{1} << 20;

// The argument object of one IPC call from the body it came in, as every carrier reads it: an
// empty body is no arguments; any other must be one JSON object with nothing after it.
// Fails with check_ipc_body_size's text for a body over the limit, before reading it; with
// "invalid IPC arguments: {}" (the reader's message) for text that is not one JSON document;
// and with "IPC arguments must be a JSON object" for one that is not an object. A large body
// first waits for its share, which the arguments then hold.
Result<IpcArguments> decode_ipc_arguments(std::string_view body);

// "Command {} not found", the carrier's answer to an unhandled name.
std::string command_not_found_text(std::string_view name);

}  // namespace ostrel
