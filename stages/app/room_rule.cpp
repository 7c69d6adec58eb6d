/*
 * Adds up the bytes a run needs on each volume and reports the first volume with less free. Needs
 * keep the order in which their volumes were first added, so the install volume is judged first.
 */
#include "stages/app/room_rule.h"

#include <vector>

namespace {

constexpr std::uint64_t MB = 1024 * 1024;

std::string figures(const Shortfall& s) {
    // One byte over 800 MB reads as 801 needed, one byte under as 799 free, so a shortfall never
    // shows equal figures.
    return "free space on drive " + s.drive + " (" + std::to_string((s.needed + MB - 1) / MB) + " MB needed, " +
           std::to_string(s.free / MB) + " MB free)";
}

}  // namespace

std::optional<Shortfall> room_shortfall(const RoomInput& in) {
    struct Need {
        const VolumeRoom* volume;
        std::uint64_t bytes;
    };
    std::vector<Need> needs;
    const auto add = [&](const VolumeRoom& v, std::uint64_t bytes) {
        for (Need& n : needs)
            if (n.volume->id == v.id) {
                n.bytes += bytes;
                return;
            }
        needs.push_back({&v, bytes});
    };
    // An update with a 300 MB folder and a 100 MB installer, all on one volume, needs 300 + 200 +
    // 300 = 800 MB.
    add(in.install, in.update ? in.folder_bytes : 4 * in.installer_bytes);
    add(in.work, 2 * in.installer_bytes);
    add(in.copy, in.folder_bytes);
    // A copy on another volume comes back by copying, not renaming: room for it stays on the installation's.
    if (in.copy.id != in.install.id) add(in.install, in.folder_bytes);
    for (const Need& n : needs)
        if (n.bytes > n.volume->free) return Shortfall{n.volume->drive, n.bytes, n.volume->free};
    return std::nullopt;
}

std::string shortfall_text(const Shortfall& s) { return "Not enough " + figures(s) + "."; }

std::string shortfall_cause(const Shortfall& s) { return "not enough " + figures(s); }
