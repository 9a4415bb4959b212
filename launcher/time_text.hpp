// launcher/time_text.hpp — times as the log header and --status write them. Pure functions.
#pragma once

#include <ctime>
#include <string>

namespace bv::launcher {

// "2026-12-16 14:42:46 UTC".
std::string utc_time_text(std::time_t time);

// "45s", "3m 05s", "2h 03m 12s", "1d 0h 00m 01s"; a negative span counts as 0.
std::string duration_text(long long seconds);

}  // namespace bv::launcher
