#pragma once
// Where a seek in a read-only stream lands, kept apart from COM so it can be tested anywhere.
#include <cstdint>
#include <optional>

// The position `move` bytes from `base` (the start, the current position or the end); nothing when it
// would lie before the start or past what a signed 64-bit offset holds. Checked before it is added, so
// no sum overflows.
std::optional<std::uint64_t> seek_target(std::uint64_t base, std::int64_t move);
