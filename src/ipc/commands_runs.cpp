#include <array>

#include "ipc/commands.hpp"
#include "services/service_checks.hpp"
#include "runs/service_run_store.hpp"
#include "runs/service_runs.hpp"
#include "services/service_verify.hpp"

namespace ostrel {

namespace {

Result<std::string> start_run(const ServicePtr& service, Json& request) {
  auto record = create_run(service, request);
  if (!record) return fail(record.error());
  return compact_json(ostrel_run_json(*record));
}

Result<std::string> inspect(const ServicePtr& service, Json& id) {
  return json_reply(inspect_run(*service, text(id)));
}

Result<std::string> cancel(const ServicePtr& service, Json& id) {
  return json_reply(cancel_run(*service, text(id)));
}

Result<std::string> resume(const ServicePtr& service, Json& id) {
  return json_reply(resume_run(service, text(id)));
}

Result<std::string> retry(const ServicePtr& service, Json& id) {
  return json_reply(retry_run(*service, text(id)));
}

Result<std::string> fetch(const ServicePtr& service, Json& request) {
  return json_reply(fetch_run(*service, request));
}

Result<std::string> check(const ServicePtr& service, Json& request) {
  return json_reply(check_graph(*service, request));
}

Result<std::string> compare(const ServicePtr& service, Json& request) {
  return json_reply(compare_preflight(*service, request));
}

Result<std::string> list(const ServicePtr& service, Json&) {
  return list_runs_text(*service);
}

std::optional<Result<std::string>> list_at_once(const ServicePtr& service, const Json&) {
  auto text = try_list_runs_text(*service);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<std::string> verify(const ServicePtr& service, Json&) {
  return json_reply(verify_local(service));
}

constexpr std::array kRunCommands = {
    AsyncCommand{"ostrel_list_runs", ArgumentKind::none, list, list_at_once},
    AsyncCommand{"ostrel_start_run", ArgumentKind::request, start_run},
    AsyncCommand{"ostrel_inspect_run", ArgumentKind::value, inspect},
    AsyncCommand{"ostrel_cancel_run", ArgumentKind::value, cancel},
    AsyncCommand{"ostrel_resume_run", ArgumentKind::value, resume},
    AsyncCommand{"ostrel_retry_run", ArgumentKind::value, retry},
    AsyncCommand{"ostrel_fetch_run", ArgumentKind::request, fetch},
    AsyncCommand{"ostrel_check", ArgumentKind::request, check},
    AsyncCommand{"ostrel_compare_preflight", ArgumentKind::request, compare},
    AsyncCommand{"ostrel_verify_local", ArgumentKind::none, verify},
};

}  // namespace

// Run listing, run, check, comparison and verification commands.
std::span<const AsyncCommand> run_commands() { return kRunCommands; }

}  // namespace ostrel
