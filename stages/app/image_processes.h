#pragma once
// Running programs by their image name (the exe's file name, letter case aside), from one snapshot of the
// system's processes: what tasklist's IMAGENAME filter and taskkill /F /IM were started for, without a
// program and its console host for every look.
#include <cstdint>
#include <functional>
#include <string_view>

// Calls `each` with the ID of every process of that image name but the setup itself, wherever its exe
// lies, until `each` answers true; whether one did. Without a snapshot, none is found.
bool any_image_process(std::string_view image, const std::function<bool(std::uint32_t id)>& each);
// When a process of that image name runs: waits up to `millis` for every one running now to end, on the
// processes themselves, so that the last one's end ends the wait at once. False when none ran (no wait).
bool wait_while_image_runs(std::string_view image, std::uint32_t millis);
// Ends every process of that image name (exit code 1, as taskkill /F does) and waits, bounded, until each
// has ended, so that the files it held are free; one that cannot be opened or ended is left alone.
void end_image_processes(std::string_view image);
