#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json_text.hpp"
#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// The argument a command takes besides `service`.
enum class ArgumentKind {
  none,
  value,      // `value`: a JSON string
  request,    // `request`: any JSON value; the service decides what it accepts
};

// An asynchronous command: one blocking job that turns the argument into a compact JSON reply.
// `argument` is null, the `value` string, or the `request` value: the job's own, which the body
// may hand on to a service that takes it over (a project's graph can be most of a large body).
struct AsyncCommand {
  std::string_view name;
  ArgumentKind argument;
  Result<std::string> (*body)(const ServicePtr& service, Json& argument);
  // The same reply on the calling thread, for commands that can answer without waiting (no
  // child process, no lock that is busy, no disk): none means the job goes to the blocking
  // pool after all. The hop to the pool costs far more than such an answer.
  std::optional<Result<std::string>> (*at_once)(const ServicePtr& service,
                                                const Json& argument) = nullptr;
  // Checks the `request` before the job starts, given also the arguments' text as it came (what
  // parsing hides, such as a key given twice); a failure is the request's argument error.
  Status (*check)(const Json& request, std::string_view args_text) = nullptr;
};

// A synchronous byte command: the named string arguments resolve to one file whose bytes are
// the reply.
struct SyncCommand {
  std::string_view name;
  std::span<const std::string_view> keys;  // string arguments in order
  Result<fs::path> (*resolve)(const DesktopService& service, std::span<const std::string> values);
};

// A service result as a command's reply: the value as compact JSON text, the error unchanged.
// The value is freed before the reply goes: it can be as large as the request it came from.
[[nodiscard]] Result<std::string> json_reply(Result<Json> result);

// The `value` argument of a value command (the router has checked that it is a string).
inline const std::string& text(const Json& value) { return value.get_ref<const std::string&>(); }

// Command tables, one per group of services.
std::span<const AsyncCommand> desktop_commands();
std::span<const AsyncCommand> run_commands();
std::span<const AsyncCommand> workspace_commands();
std::span<const SyncCommand> byte_commands();

}  // namespace ostrel
