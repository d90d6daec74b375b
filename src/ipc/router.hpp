#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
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

// True when `name` is a command (the responder is then answered, now or later); false leaves the
// call untouched and the carrier answers "Command {} not found". `args` is the argument object;
// `args_text`, when the carrier has it, the text it was parsed from, for what the tree no longer
// shows (a key given twice).
bool route_command(const ServicePtr& service, std::string_view name, const Json& args,
                   Responder responder, std::string_view args_text = {});

// What a route dispatches over: the command tables, and where the jobs that wait go (a failure
// means the job was refused unrun). route_command uses this build's tables and the blocking pool.
struct CommandTables {
  std::vector<std::span<const AsyncCommand>> async;
  std::span<const SyncCommand> sync;
  std::function<Status(std::function<void()> job)> spawn;
};
bool route_command(const CommandTables& tables, const ServicePtr& service, std::string_view name,
                   const Json& args, Responder responder, std::string_view args_text = {});

// The argument object of one IPC call from the body it came in, as every carrier reads it: an
// empty body is no arguments; any other must be one JSON object with nothing after it.
// Fails with "invalid IPC arguments: {}" (the reader's message) for text that is not one JSON
// document, and with "IPC arguments must be a JSON object" for one that is not an object.
Result<Json> decode_ipc_arguments(std::string_view body);

// "Command {} not found", the carrier's answer to an unhandled name.
std::string command_not_found_text(std::string_view name);

}  // namespace ostrel
