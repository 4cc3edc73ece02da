/*
 * Scales durations by one process-wide factor; results are rounded to whole milliseconds and never
 * fall below zero.
 */
#include "platform/ui/ui_timing.h"

#include <algorithm>
#include <cmath>

namespace {
double timingScale = 1.0;
}

int UiTiming::scaled(int milliseconds)
{
    return std::max(0, int(std::lround(milliseconds * timingScale)));
}

double UiTiming::scale() { return timingScale; }

void UiTiming::setScale(double factor) { timingScale = std::max(0.0, factor); }
