// server/log_line.hpp — the lines the stand-in prints. Text from outside (alert texts,
// error messages, request paths) reaches them, so every line is escaped: no control
// character can end it early, forge a line that looks like the launcher's, or drive the
// terminal. Safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bv::server {

// A parse error can quote a long stretch of the body: a log line keeps the start of a
// reason, this many bytes. So do the dashboard's reasons and hints, which name keys of the
// payload, and the notification of a refused alert.
inline constexpr std::size_t LOGGED_REASON_BYTES = 300;

// text with every control character (C0, DEL, C1), U+2028, U+2029 and every byte that is
// not part of valid UTF-8 written as an escape: \n, \r, \t, \xNN for a single byte,
// \u{NNNN} for a character; a backslash becomes "\\", so a line reads back unambiguously.
std::string escape_control_characters(std::string_view text);

// text cut to at most max_bytes at a character boundary, with "…" appended when cut.
std::string shortened(std::string_view text, std::size_t max_bytes);

// Writes escape_control_characters(line) and a line break in one write(2), so a line never
// mixes with another thread's or splits across the launcher's switch to its log file.
void write_line(int fd, std::string_view line);

}  // namespace bv::server
