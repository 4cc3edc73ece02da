/*
 * Writes timing lines to stderr while an environment variable is set: a mark once per name, an
 * event on every call. Both read the monotonic clock and flush at once.
 */
#include "platform/launch_trace.h"

#include <QtGlobal>

#include <cstdio>
#include <ctime>
#include <set>
#include <string>

bool LaunchTrace::enabled()
{
    // Read at the first call only; a later change of the variable has no effect.
    static const bool on = qEnvironmentVariableIsSet("TAVRINO_LAUNCH_TRACE");
    return on;
}

void LaunchTrace::mark(const char* milestone)
{
    if (!enabled())
        return;
    static std::set<std::string> reached;
    if (!reached.insert(milestone).second)
        return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678900 ns print as 12345.679.
    const double ms = double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    std::fprintf(stderr, "launch-trace %s %.3f\n", milestone, ms);
    std::fflush(stderr);
}

void LaunchTrace::event(const char* name, const char* detail)
{
    if (!enabled())
        return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // CPU time of all the process's threads together, so it can grow faster than the clock.
    timespec cpu {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    // One write per line, so that lines of two threads do not mix.
    std::fprintf(stderr, "trace %s %.3f %.3f%s%s\n", name,
        double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6,
        double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6, detail ? " " : "",
        detail ? detail : "");
    std::fflush(stderr);
}
