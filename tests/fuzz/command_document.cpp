// The command document: any output of a child gives a document (or the depth error), whose text
// tails keep the limit and whose result is the output when that is JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "json/json_text.hpp"
#include "services/service_runtime.hpp"
#include "runs/service_runs.hpp"
#include "services/service_support.hpp"
#include "json/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The first byte picks the exit code; the rest is the output, decoded as a capture decodes it.
  ostrel::CommandOutcome outcome{ostrel::lossy_utf8(bytes), ostrel::lossy_utf8(bytes),
                                 static_cast<std::int32_t>(data[0]) - 128};
  auto document = ostrel::command_outcome_json(outcome);
  if (!document) {
    FUZZ_CHECK(document.error().find("nested deeper than 512 levels") != std::string::npos);
    return 0;
  }
  FUZZ_CHECK((*document)["exit_code"] == outcome.exit_code);
  FUZZ_CHECK((*document)["stderr"].get_ref<const std::string&>().size() <= ostrel::kTextTailBytes);
  const auto& stdout_text = (*document)["stdout"].get_ref<const std::string&>();
  FUZZ_CHECK(stdout_text.size() <= ostrel::kTextTailBytes);
  if (!(*document)["result"].is_null()) FUZZ_CHECK(stdout_text.empty());
  (void)ostrel::find_remote_endpoint((*document)["result"]);
  (void)ostrel::find_run_state((*document)["result"]);
  FUZZ_CHECK(ostrel::pretty_json(*document).has_value());
  return 0;
}
