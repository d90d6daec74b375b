#include "lib.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/core.h>

#include "platform/os_error.hpp"
#include "services/service_config.hpp"
#include "services/service_verify.hpp"

namespace ostrel {

namespace {

constexpr std::string_view kVerifySwitch = "--verify-local-package";

int fail_with(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  return 1;
}

}  // namespace

int run_verify_local_package(int operand_count, char** operands) {
  if (operand_count != 2) {
    std::fputs("Usage: vorn-graph-ostrel --verify-local-package RUNTIME ISOLATED_APP_DATA\n", stderr);
    return 2;
  }
  fs::path runtime(operands[0]);
  fs::path app_data(operands[1]);
  // A relative folder is the current folder's; the settings take only an absolute workspace.
  std::error_code error;
  if (!app_data.empty() && app_data.is_relative()) app_data = fs::absolute(app_data, error);
  if (error) return fail_with(platform::os_error_text(error));
  auto service = load_desktop_service(app_data);
  if (!service) return fail_with(service.error());

  ConfigureRequest request;
  request.workspace = (app_data / "workspace").string();
  request.vorn_run_command = runtime.string();
  request.workflow_tools_command = "";
  request.onboarding_complete = true;
  auto status = configure_desktop(**service, request);
  if (!status) return fail_with(status.error());
  if (!status->vorn_run.available) {
    return fail_with(status->vorn_run.error.value_or("Runtime is unavailable"));
  }
  auto verified = verify_local(*service);
  if (!verified) return fail_with(verified.error());

  std::string line = compact_json(*verified) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "failed printing to stdout: %s\n", std::strerror(errno));
    return 101;
  }
  return 0;
}

int app_main(int argc, char** argv, DesktopEntry desktop) {
  if (argc >= 2 && std::string_view(argv[1]) == kVerifySwitch) {
    return run_verify_local_package(argc - 2, argv + 2);
  }
  if (!desktop) {
    std::fputs("error while running Vorn Graph Ostrel: the desktop shell is not part of this build\n",
               stderr);
    return 101;
  }
  return desktop();
}

}  // namespace ostrel
