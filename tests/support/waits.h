#pragma once

// How long a test waits for something that is meant to happen. CI runs the sanitizer build on a
// busy 2-core machine, where building a page and its first loopback round trip can take several
// seconds. A passing wait ends as soon as its condition holds, so the margin costs a passing run
// nothing; only a failing test sits it out.
namespace TestWaits {
inline constexpr int longMs = 20000;
} // namespace TestWaits
