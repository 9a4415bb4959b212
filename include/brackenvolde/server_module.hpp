// brackenvolde/server_module.hpp — the one function the launcher calls in the server module it
// loads with dlopen. Plain C types only: nothing thrown may cross this boundary. The module
// stays loaded from one run to the next, and each run has a thread of its own; a run that
// asked for a restart may still be ending when the next starts, so runs share no state
// they do not guard.
#pragma once

// The exported entry point's symbol name.
inline constexpr const char* SERVER_ENTRY_SYMBOL = "brackenvolde_server_main";
// The symbol of the optional declaration below.
inline constexpr const char* SERVER_TAKES_LISTEN_FD_SYMBOL = "brackenvolde_server_takes_listen_fd";
// The symbol of the optional notifier hook below.
inline constexpr const char* SERVER_SET_NOTIFIER_SYMBOL = "brackenvolde_server_set_notifier";
// The symbols of the optional output flush and of a host's declaration, below.
inline constexpr const char* SERVER_FLUSH_OUTPUT_SYMBOL = "brackenvolde_server_flush_output";
inline constexpr const char* SERVER_COMPONENT_TAKES_LISTEN_FD_SYMBOL =
    "brackenvolde_server_component_takes_listen_fd";
// The file a run creates in the configuration folder (~/.config/brackenvolde) to ask for a
// restart: the launcher deletes it and starts the next run.
inline constexpr const char* RESTART_MARKER_NAME = ".restart_requested";

extern "C" {
// Runs one server instance in the calling thread until it ends. argv[0] is the module's
// own path (for a host, the component's, see below); the rest are the launcher's arguments (--port N, --no-browser, and
// --listen-fd N for a module that takes the socket, see below). Returns the
// run's exit status: 0 after a normal end (a restart request included), non-zero after
// an error, which it has already written to standard error.
using ServerMainFunction = int (*)(int argc, char** argv);
[[gnu::visibility("default")]] int brackenvolde_server_main(int argc, char** argv);

// Optional. A module that exports it and returns non-zero serves on the launcher's sockets:
// every run then also gets --listen-fd N once for each, TCP sockets already bound to
// 127.0.0.1 and (where the system has IPv6) [::1] at --port and listening, blocking,
// close-on-exec. The launcher holds them from before the first run until it exits, so the
// port is never free while it lives and connections that arrive between two runs wait in
// the backlog for the next run. A run accepts from them and, to end, stops accepting; it
// must neither close nor shut down descriptor N (a duplicate of its own it may close). A module without it, or returning 0, binds the port itself each
// run, and the launcher leaves the port free for it.
using ServerTakesListenFdFunction = int (*)();
[[gnu::visibility("default")]] int brackenvolde_server_takes_listen_fd();

// Optional. A module that exports it is given, before each run, the launcher's desktop
// notifier: notify(summary, body), UTF-8 texts the call copies. It shows a notification
// when the launcher was started without a terminal and does nothing otherwise; any thread
// may call it, it returns at once and never throws. What is worth a notification, and how
// often, is the module's to decide.
using ServerNotifyFunction = void (*)(const char* summary, const char* body);
using ServerSetNotifierFunction = void (*)(ServerNotifyFunction notify);
[[gnu::visibility("default")]] void brackenvolde_server_set_notifier(ServerNotifyFunction notify);

// Optional. Called once as the launcher ends (a shutdown signal, or the end of the run it
// watches), on whichever thread ends it, while runs may still be alive: writes out the
// output the module still holds, such as a line not ended yet. It must return at once,
// waiting for no run, and never throw.
using ServerFlushOutputFunction = void (*)();
[[gnu::visibility("default")]] void brackenvolde_server_flush_output();

// Optional, for a module that hosts components of another kind (the Python host runs a
// component's .py file, whose path every run gets as argv[0]): what
// brackenvolde_server_takes_listen_fd says, for the component at component_path. The
// launcher asks it in place of that one.
using ServerComponentTakesListenFdFunction = int (*)(const char* component_path);
[[gnu::visibility("default")]] int brackenvolde_server_component_takes_listen_fd(const char* component_path);
}
