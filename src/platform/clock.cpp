#include "platform/clock.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <ctime>

namespace ostrel::platform {

std::string format_rfc3339(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
  auto secs = floor<seconds>(since_epoch);
  long long nanos = (since_epoch - secs).count();
  std::time_t whole = static_cast<std::time_t>(secs.count());
  std::tm utc{};
  gmtime_r(&whole, &utc);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900,
                                 utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  if (nanos != 0) {
    if (nanos % 1000000 == 0) {
      text += fmt::format(".{:03}", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      text += fmt::format(".{:06}", nanos / 1000);
    } else {
      text += fmt::format(".{:09}", nanos);
    }
  }
  text += "+00:00";
  return text;
}

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text) {
  std::size_t at = 0;
  const auto is_digit = [&](std::size_t i) {
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
  };
  const auto number = [&](std::size_t digits, int& into) {
    into = 0;
    for (std::size_t end = at + digits; at < end; ++at) {
      if (!is_digit(at)) return false;
      into = into * 10 + (text[at] - '0');
    }
    return true;
  };
  const auto sign = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!number(4, year) || !sign('-') || !number(2, month) || !sign('-') || !number(2, day) ||
      !(sign('T') || sign('t')) || !number(2, hour) || !sign(':') || !number(2, minute) ||
      !sign(':') || !number(2, second)) {
    return std::nullopt;
  }
  std::chrono::nanoseconds fraction{0};
  if (sign('.')) {
    std::size_t digits = 0;
    std::int64_t scale = 100000000;
    for (; is_digit(at); ++at, ++digits) {
      fraction += std::chrono::nanoseconds((text[at] - '0') * scale);
      scale /= 10;
    }
    if (digits == 0) return std::nullopt;
  }
  std::chrono::minutes offset{0};
  if (!(sign('Z') || sign('z'))) {
    const bool ahead = sign('+');
    if (!ahead && !sign('-')) return std::nullopt;
    int hours, minutes;
    if (!number(2, hours) || !sign(':') || !number(2, minutes)) return std::nullopt;
    offset = std::chrono::minutes(hours * 60 + minutes) * (ahead ? 1 : -1);
  }
  if (at != text.size()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second) + fraction - offset;
}

std::string rfc3339_now() { return format_rfc3339(std::chrono::system_clock::now()); }

}  // namespace ostrel::platform
