#include "stages/wiresock/progress_ticker.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>

#include "stages/wiresock/wiresock_rules.h"

float ticker_value(const ProgressTicker& t, float frac) {
    switch (t.kind) {
        case TickerKind::Purge: {
            const float v = frac * 70.0f / t.divisor + (t.base + 2.0f);
            return std::min(v, 72.0f);
        }
        case TickerKind::Uninstall: {
            const float v = (std::min(frac, 1.0f) + static_cast<float>(t.index)) / t.count * 30.0f;
            return std::min(v, 30.0f);
        }
        case TickerKind::InstallFrom30: return std::min(30.0f + frac * 62.0f, 92.0f);
        case TickerKind::InstallFrom50: return std::min(50.0f + frac * 42.0f, 92.0f);
    }
    return 0.0f;
}

namespace {

// A non-negative integer as its decimal digits, most significant first, without leading zeros ("0" for
// zero). Exact arithmetic on a float's value needs more than 64 bits (a subnormal has 149 decimals), and
// only these few steps are needed.
using Digits = std::string;

Digits times(Digits n, std::uint32_t k) {
    std::uint64_t carry = 0;
    for (auto it = n.rbegin(); it != n.rend(); ++it) {
        const std::uint64_t x = static_cast<std::uint64_t>(*it - '0') * k + carry;
        *it = static_cast<char>('0' + x % 10);
        carry = x / 10;
    }
    for (; carry > 0; carry /= 10) n.insert(n.begin(), static_cast<char>('0' + carry % 10));
    const std::size_t first = n.find_first_not_of('0');
    return first == Digits::npos ? Digits("0") : n.substr(first);
}

int compare(const Digits& a, const Digits& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

Digits plus_one(Digits n) {
    std::size_t i = n.size();
    while (i > 0 && n[i - 1] == '9') n[--i] = '0';
    if (i == 0) return "1" + n;
    ++n[i - 1];
    return n;
}

// n / 10^k and whether the part dropped is below, at or above half of 10^k.
std::pair<Digits, int> split(const Digits& n, std::size_t k) {
    if (n.size() <= k) {
        const Digits low = Digits(k - n.size(), '0') + n;
        const Digits half = "5" + Digits(k - 1, '0');
        return {"0", low.compare(half)};
    }
    const Digits low = n.substr(n.size() - k);
    return {n.substr(0, n.size() - k), k == 0 ? -1 : low.compare("5" + Digits(k - 1, '0'))};
}

// The integer with `decimals` of its last digits after the point, as printf's fixed form writes it.
std::string fixed_text(bool negative, const Digits& n, std::size_t decimals) {
    Digits d = n.size() <= decimals ? Digits(decimals + 1 - n.size(), '0') + n : n;
    if (decimals > 0) d.insert(d.size() - decimals, 1, '.');
    return negative ? "-" + d : d;
}

}  // namespace

std::string shortest_float(float value) {
    // Exact integer arithmetic on the float's own bits, rather than the C library's printf and strtof
    // (some 35 KB of formatter and parser for this one use) or the library's floating-point to_chars (over
    // 170 KB). The text is the same: the fewest decimals that read back as the value, and of those the
    // nearest.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const bool negative = std::signbit(value);
    if (value == 0.0f) return negative ? "-0" : "0";
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    // |value| = m * 2^e.
    const std::uint32_t m = biased == 0 ? bits & 0x7FFFFF : (bits & 0x7FFFFF) | 0x800000;
    const int e = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    if (e >= 0) {
        Digits n = std::to_string(m);
        for (int i = 0; i < e; ++i) n = times(n, 2);
        return fixed_text(negative, n, 0);
    }
    // Everything scaled by 10^t, t = 2 - e, so that the value and the midpoints to its neighbours (a
    // quarter of a unit below a power of two, where the floats below lie twice as close) are integers:
    // value = 4m * 5^t, above = (4m + 2) * 5^t, below = (4m - 2) * 5^t or (4m - 1) * 5^t.
    const std::size_t t = static_cast<std::size_t>(2 - e);
    Digits five_t = "1";
    for (std::size_t i = 0; i < t; ++i) five_t = times(five_t, 5);
    const Digits exact = times(five_t, 4 * m);
    const Digits above = times(five_t, 4 * m + 2);
    const bool closer_below = m == 0x800000 && biased > 1;
    const Digits below = times(five_t, closer_below ? 4 * m - 1 : 4 * m - 2);
    // Read back to the nearest float, a tie to the one with the even significand.
    const auto reads_back = [&](const Digits& scaled) {
        const int lo = compare(scaled, below), hi = compare(scaled, above);
        if (lo > 0 && hi < 0) return true;
        return (lo == 0 || hi == 0) && m % 2 == 0;
    };
    for (std::size_t decimals = 0;; ++decimals) {
        const std::size_t dropped = t - decimals;
        auto [n, rest] = split(exact, dropped);
        // The nearest text with this many decimals, a tie to the even last digit, as printf writes it.
        if (rest > 0 || (rest == 0 && (n.back() - '0') % 2 == 1)) n = plus_one(n);
        const Digits scaled = n == "0" ? n : n + Digits(dropped, '0');
        if (reads_back(scaled)) return fixed_text(negative, n, decimals);
        // Just above a power of two the floats lie twice as far apart as just below it, so the next text
        // away from zero may read back as the value where the nearest, on the near side, does not.
        if (compare(scaled, exact) < 0) {
            const Digits further = plus_one(n);
            if (reads_back(further + Digits(dropped, '0'))) return fixed_text(negative, further, decimals);
        }
    }
}

std::string ticker_script(const ProgressTicker& t, float frac) {
    const std::string v = shortest_float(ticker_value(t, frac));
    switch (t.kind) {
        case TickerKind::Purge: return purge_progress_script(v);
        case TickerKind::Uninstall: return progress_script(v, "uninstall");
        case TickerKind::InstallFrom30:
        case TickerKind::InstallFrom50: return progress_script(v, "install");
    }
    return {};
}

std::function<void(float)> ticker_on_wait(const ProgressTicker& ticker, PagePost post) {
    return [ticker, post = std::move(post)](float share) { post(ticker_script(ticker, share)); };
}
