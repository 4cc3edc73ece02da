#include "platform/launch_trace.h"

#include <QtGlobal>

#include <cstdio>
#include <ctime>
#include <set>
#include <string>

bool LaunchTrace::enabled()
{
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
    const double ms = double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    std::fprintf(stderr, "launch-trace %s %.3f\n", milestone, ms);
    std::fflush(stderr);
}
