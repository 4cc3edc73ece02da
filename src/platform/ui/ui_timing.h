#pragma once

// Durations of the kit's animations and display timers, scaled by one factor so that tests can
// run them fast (or slow) without sleeping. The factor is 1 in the application.
namespace UiTiming {
int scaled(int milliseconds);
double scale();
void setScale(double factor);
} // namespace UiTiming
