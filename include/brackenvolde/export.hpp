// brackenvolde/export.hpp — what each shared library exports. Everything is built with hidden
// visibility; a declaration marked with its library's macro is that library's ABI, and
// nothing else is. Each symbol belongs to one library: libbv_core (the JSON value's rules and
// the input limits, which the other two use), libbv_config or libbv_alerts. A server module
// marks its entry points with the fourth.
//
// The names are lower case, like the attributes they stand for, because UPPER_CASE names a
// constant here. The four expand alike on every system built for; each stays its own so that
// a declaration says which binary defines it.
#pragma once

#define bv_core_export [[gnu::visibility("default")]]
#define bv_config_export [[gnu::visibility("default")]]
#define bv_alerts_export [[gnu::visibility("default")]]
#define bv_server_module_export [[gnu::visibility("default")]]
