// The model-pull progress parser: percentages stay within 0..100, sizes parse as they claim.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "services/service_models.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const ostrel::PullProgress progress = ostrel::parse_pull_progress(line);
  if (progress.percent) {
    FUZZ_CHECK(std::isfinite(*progress.percent));
    FUZZ_CHECK(*progress.percent >= 0 && *progress.percent <= 100);
  }
  if (progress.received_bytes || progress.total_bytes) FUZZ_CHECK(line.find('/') != line.npos);
  // The unit rule on its own: case does not matter.
  const std::size_t cut = size / 2;
  const auto lower = ostrel::parse_byte_size(line.substr(0, cut), "kib");
  const auto upper = ostrel::parse_byte_size(line.substr(0, cut), "KIB");
  FUZZ_CHECK(lower == upper);
  return 0;
}
