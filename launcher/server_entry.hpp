// launcher/server_entry.hpp — the one function the launcher calls in the server module it
// loads with dlopen. Plain C types only: nothing thrown may cross this boundary.
#pragma once

// The module's file name without extension, beside the launcher or one folder up.
inline constexpr const char* SERVER_MODULE_NAME = "server_projectx_v2";
// The exported entry point's symbol name.
inline constexpr const char* SERVER_ENTRY_SYMBOL = "brackenvolde_server_main";

extern "C" {
// Runs one server instance in the calling thread until it ends. argv[0] is the module's
// own path; the rest are the launcher's arguments (--port N, --no-browser). Returns the
// run's exit status: 0 after a normal end (a restart request included), non-zero after
// an error, which it has already written to standard error.
using ServerMainFunction = int (*)(int argc, char** argv);
[[gnu::visibility("default")]] int brackenvolde_server_main(int argc, char** argv);
}
