#pragma once
// The monotonic clock of the Win32 edge, on the performance counter: std::chrono::steady_clock there
// reads clock_gettime, which brings the POSIX thread layer into the exe. The same units as it.
#include <chrono>

struct SteadyClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<SteadyClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};
