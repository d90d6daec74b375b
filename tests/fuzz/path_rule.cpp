// The workspace path rule: whatever it accepts stays inside the folder it is joined to.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/files.hpp"
#include "services/service_support.hpp"
#include "json/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto checked = ostrel::validate_relative_path(text, "workspace");
  if (!checked) {
    FUZZ_CHECK(checked.error() == "invalid workspace path: " + ostrel::echo(text));
    return 0;
  }
  FUZZ_CHECK(!text.empty() && text.size() <= 256 && text.front() != '/');
  const ostrel::fs::path root("/w");
  auto joined = ostrel::resolve_workspace_path(root, text);
  FUZZ_CHECK(joined.has_value());
  const ostrel::fs::path normal = joined->lexically_normal();
  FUZZ_CHECK(ostrel::platform::path_within(normal, root));
  for (const auto& part : normal) FUZZ_CHECK(part != "..");
  return 0;
}
