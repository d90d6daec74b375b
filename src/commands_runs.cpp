#include <array>

#include "commands.hpp"
#include "service_checks.hpp"
#include "service_run_store.hpp"
#include "service_runs.hpp"
#include "service_verify.hpp"

namespace ostrel {

namespace {

Result<std::string> start_run(const ServicePtr& service, const Json& request) {
  auto record = create_run(service, request);
  if (!record) return fail(record.error());
  return compact_json(ostrel_run_json(*record));
}

Result<std::string> inspect(const ServicePtr& service, const Json& id) {
  return json_reply(inspect_run(*service, text(id)));
}

Result<std::string> cancel(const ServicePtr& service, const Json& id) {
  return json_reply(cancel_run(*service, text(id)));
}

Result<std::string> resume(const ServicePtr& service, const Json& id) {
  return json_reply(resume_run(service, text(id)));
}

Result<std::string> retry(const ServicePtr& service, const Json& id) {
  return json_reply(retry_run(*service, text(id)));
}

Result<std::string> fetch(const ServicePtr& service, const Json& request) {
  return json_reply(fetch_run(*service, request));
}

Result<std::string> check(const ServicePtr& service, const Json& request) {
  return json_reply(check_graph(*service, request));
}

Result<std::string> compare(const ServicePtr& service, const Json& request) {
  return json_reply(compare_preflight(*service, request));
}

Result<std::string> verify(const ServicePtr& service, const Json&) {
  return json_reply(verify_local(service));
}

constexpr std::array kRunCommands = {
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

// Run, check, comparison and verification commands.
std::span<const AsyncCommand> run_commands() { return kRunCommands; }

}  // namespace ostrel
