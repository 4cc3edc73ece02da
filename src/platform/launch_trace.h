#pragma once

// Start-up milestones for the launch benchmark: while TAVRINO_LAUNCH_TRACE is set, the first
// time each milestone is reached its name and the system's monotonic clock in milliseconds go to
// stderr as "launch-trace <name> <ms>". Otherwise a mark costs one test of a flag.
// Steps that come again and again (a request, a list painted) go out every time as
// "trace <name> <ms> <process CPU ms> [detail]", from any thread, for the benchmarks that time
// what follows a click.
namespace LaunchTrace {

bool enabled();
// `milestone` without spaces; called on the GUI thread.
void mark(const char* milestone);
// `name` and `detail` without spaces.
void event(const char* name, const char* detail = nullptr);

} // namespace LaunchTrace
