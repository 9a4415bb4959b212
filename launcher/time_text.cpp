/*
 * Writes a clock time as UTC text and a count of seconds as days, hours, minutes and seconds.
 */
#include "launcher/time_text.hpp"

#include <cstdio>

namespace bv::launcher {

std::string utc_time_text(std::time_t time) {
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

std::string duration_text(long long seconds) {
  if (seconds < 0) seconds = 0;
  // Each unit keeps only what the next larger one leaves over: 93784 gives 1, 2, 3 and 4, printed
  // as "1d 2h 03m 04s".
  const long long days = seconds / 86400, hours = seconds / 3600 % 24, minutes = seconds / 60 % 60,
                  rest = seconds % 60;
  char text[64];
  if (days > 0) {
    std::snprintf(text, sizeof text, "%lldd %lldh %02lldm %02llds", days, hours, minutes, rest);
  } else if (hours > 0) {
    std::snprintf(text, sizeof text, "%lldh %02lldm %02llds", hours, minutes, rest);
  } else if (minutes > 0) {
    std::snprintf(text, sizeof text, "%lldm %02llds", minutes, rest);
  } else {
    std::snprintf(text, sizeof text, "%llds", rest);
  }
  return text;
}

}  // namespace bv::launcher
