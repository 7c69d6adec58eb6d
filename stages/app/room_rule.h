#pragma once
// How much free space a run of the application installer needs, volume by volume. Portable.
#include <cstdint>
#include <optional>
#include <string>

struct VolumeRoom {
    std::string id;      // the same text for every path on one volume
    std::string drive;   // how the page and the log name it, "D:"
    std::uint64_t free;  // bytes free for the setup
};

struct RoomInput {
    VolumeRoom install;                 // the install folder's volume
    VolumeRoom work;                    // the working folder's, where the installer is written
    VolumeRoom copy;                    // where the copy of the folder goes
    bool update = false;                // an installation is in the folder
    std::uint64_t folder_bytes = 0;     // what the folder holds now, all of which is copied
    std::uint64_t installer_bytes = 0;  // the carried installer
};

struct Shortfall {
    std::string drive;
    std::uint64_t needed = 0;
    std::uint64_t free = 0;
};

// On the install volume the installed size (an update: what the folder holds; a first install: four times
// the installer), on the copy's volume the copy, on the working volume twice the installer; needs that fall
// on one volume add up. A copy on another volume is kept room for on the install volume too, as a restore
// writes it back there. The first volume (install, work, copy) without that much room, or nothing.
std::optional<Shortfall> room_shortfall(const RoomInput& in);
// "Not enough free space on drive D: (N MB needed, F MB free)." Needed rounds up, free down.
std::string shortfall_text(const Shortfall& s);
// "not enough free space on drive D: (N MB needed, F MB free)", for the log.
std::string shortfall_cause(const Shortfall& s);
