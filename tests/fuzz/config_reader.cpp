// The "config.json" reader: any text either fails with a position or gives a configuration that
// writes and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "json/json_text.hpp"
#include "services/service_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = ostrel::decode_app_config(text);
  if (!config) {
    FUZZ_CHECK(!config.error().empty());
    return 0;
  }
  auto json = ostrel::write_app_config(*config);
  if (!json) return 0;  // a path that is not UTF-8 cannot be written back
  auto pretty = ostrel::pretty_json(*json);
  FUZZ_CHECK(pretty.has_value());
  auto again = ostrel::decode_app_config(*pretty);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->schema_version == config->schema_version);
  FUZZ_CHECK(again->onboarding_complete == config->onboarding_complete);
  FUZZ_CHECK(again->workspace == config->workspace);
  FUZZ_CHECK(again->vorn_run_command == config->vorn_run_command);
  FUZZ_CHECK(again->workflow_tools_command == config->workflow_tools_command);
  return 0;
}
