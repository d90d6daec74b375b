#include "ipc/commands.hpp"

#include "services/service_config.hpp"
#include "services/service_discovery.hpp"
#include "services/service_runtime.hpp"

namespace ostrel {

Result<std::string> json_reply(Result<Json> result) {
  if (!result) return fail(std::move(result.error()));
  std::string text = compact_json(*result);
  free_json(*result);
  return text;
}

namespace {

Result<std::string> status(const ServicePtr& service, Json&) {
  return compact_json(to_json(desktop_status(*service)));
}

std::optional<Result<std::string>> status_at_once(const ServicePtr& service, const Json&) {
  auto status = desktop_status_at_once(*service);
  if (!status) return std::nullopt;
  return compact_json(to_json(*status));
}

Result<std::string> configure(const ServicePtr& service, Json& request) {
  auto decoded = decode_configure_request(request);
  if (!decoded) return fail(decoded.error());
  auto configured = configure_desktop(*service, *decoded);
  if (!configured) return fail(configured.error());
  return compact_json(to_json(*configured));
}

// A request key given twice would be lost to parsing; the request must decode before the job.
Status check_configure(const Json& request, std::string_view args_text) {
  if (auto keys = check_configure_request_keys(args_text); !keys) return keys;
  if (auto decoded = decode_configure_request(request); !decoded) return fail(decoded.error());
  return {};
}

Result<std::string> discover(const ServicePtr& service, Json&) {
  return compact_json(to_json(discover_tools(*service)));
}

Result<std::string> open_downloads(const ServicePtr&, Json&) {
  return json_reply(open_runtime_downloads());
}

Result<std::string> plugins(const ServicePtr& service, Json&) {
  return json_reply(list_plugins(*service));
}

Result<std::string> setup(const ServicePtr& service, Json& request) {
  return json_reply(setup_plugin(*service, request));
}

constexpr AsyncCommand kDesktopCommands[] = {
    {"ostrel_status", ArgumentKind::none, status, status_at_once},
    {"ostrel_configure", ArgumentKind::request, configure, nullptr, check_configure},
    {"ostrel_discover_tools", ArgumentKind::none, discover},
    {"ostrel_open_runtime_downloads", ArgumentKind::none, open_downloads},
    {"ostrel_plugins", ArgumentKind::none, plugins},
    {"ostrel_setup_plugin", ArgumentKind::request, setup},
};

}  // namespace

std::span<const AsyncCommand> desktop_commands() { return kDesktopCommands; }

}  // namespace ostrel
