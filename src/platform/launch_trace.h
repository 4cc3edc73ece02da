#pragma once

// Start-up milestones for the launch benchmark: while TAVRINO_LAUNCH_TRACE is set, the first
// time each milestone is reached its name and the system's monotonic clock in milliseconds go to
// stderr as "launch-trace <name> <ms>". Otherwise a mark costs one test of a flag.
namespace LaunchTrace {

bool enabled();
// `milestone` without spaces; called on the GUI thread.
void mark(const char* milestone);

} // namespace LaunchTrace
