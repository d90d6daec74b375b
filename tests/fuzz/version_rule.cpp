// The version rule: a triple is found only where the text holds one, digits read exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "services/service_discovery.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto version = ostrel::parse_version_triple(text);
  if (!version) return 0;
  const std::string written =
      std::to_string((*version)[0]) + "." + std::to_string((*version)[1]) + "." +
      std::to_string((*version)[2]);
  // Read back from its own text, a version is itself.
  FUZZ_CHECK(ostrel::parse_version_triple(written) == version);
  FUZZ_CHECK(ostrel::parse_version_triple(" " + written + "\n") == version);
  return 0;
}
