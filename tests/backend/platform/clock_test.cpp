#include "platform/clock.hpp"

#include <gtest/gtest.h>

namespace ostrel::platform {
namespace {

using namespace std::chrono;

TEST(Clock, ReadsWhatItWritesAndRefusesWhatIsNoTime) {
  const auto time = sys_days(year(2024) / 5 / 1) + hours(10) + microseconds(250);
  EXPECT_EQ(parse_rfc3339(format_rfc3339(time)), time);

  struct Case {
    const char* text;
    std::optional<system_clock::time_point> time;
  };
  const auto noon = sys_days(year(2024) / 5 / 1) + hours(12);
  const Case cases[] = {
      {"2024-05-01T12:00:00Z", noon},
      {"2024-05-01t12:00:00z", noon},
      {"2024-05-01T14:30:00+02:30", noon},
      {"2024-05-01T09:00:00-03:00", noon},
      {"2024-05-01T12:00:00.5+00:00", noon + milliseconds(500)},
      {"2024-05-01T12:00:00.123456789Z", noon + nanoseconds(123456789)},
      {"2024-05-01T12:00:00", std::nullopt},
      {"2024-05-01T12:00:00.Z", std::nullopt},
      {"2024-02-30T12:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01 12:00:00Z", std::nullopt},
      {"2024-05-01T12:00:00Z ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.time) << c.text;
}

}  // namespace
}  // namespace ostrel::platform
