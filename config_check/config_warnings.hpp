// config_check/config_warnings.hpp — what loads but is probably a mistake in a hand-edited
// configuration file: keys the defaults do not know, values of another JSON type than
// their default, a fraction where the default is a whole number, a server.host the server
// does not serve on, a port browsers refuse, and the account mistakes of account_lint.hpp.
// Pure functions; safe from any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <brackenvolde/json_value.hpp>

namespace bv::config_check {

// The server.host values that name where the server is: it serves on loopback only,
// whatever server.host says.
inline constexpr std::array<std::string_view, 3> LOOPBACK_HOSTS = {"localhost", "127.0.0.1", "::1"};

// One line per finding, without the "warning: " lead, in file order, then a server.port
// that browsers refuse to open pages on, then the accounts' findings.
// file_data is the parsed file before merging; anything but an object yields nothing
// (loading reports it). A top-level "$schema" is not unknown. Unknown keys are looked for in every object the defaults have,
// except the account objects, which may carry any keys; integers and doubles count as
// one type. Where the default is a boolean, the warning says what the truth rule makes
// of the value.
std::vector<std::string> config_warnings(const JsonValue& file_data);

}  // namespace bv::config_check
