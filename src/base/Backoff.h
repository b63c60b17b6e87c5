#pragma once

#include <chrono>

namespace kestro {

// Waits between attempts that talk to a shared server. Jitter spreads the clients that lost the
// same server, so they do not all come back in the same instant.

// `delay` moved by up to ±`fraction` of itself. `unit` in [0, 1) picks the point in that span;
// by default it is random.
std::chrono::milliseconds withJitter(std::chrono::milliseconds delay, double fraction, double unit = -1);

// The pause before attempt `attempt` + 1 after `attempt` failures (1, 2, …): `base` doubled per
// earlier failure, at most `cap`, then jittered by `fraction` (the cap is exceeded by the jitter
// only).
std::chrono::milliseconds backoffDelay(int attempt, std::chrono::milliseconds base, std::chrono::milliseconds cap,
                                       double fraction, double unit = -1);

} // namespace kestro
