#include <gtest/gtest.h>

#include "stages/app/room_rule.h"

namespace {

constexpr std::uint64_t MB = 1024 * 1024;

TEST(RoomRuleTest, NeedsAddUpPerVolume) {
    const VolumeRoom c{"c", "C:", 0}, d{"d", "D:", 0};
    struct Case {
        const char* name;
        VolumeRoom install, work, copy;
        bool update;
        std::uint64_t folder, installer;
        std::optional<Shortfall> expected;
    };
    const auto with = [](VolumeRoom v, std::uint64_t free) { return (v.free = free, v); };
    const Case cases[] = {
        // An update on D: with the copy beside it: twice the installation there; twice the installer on C:.
        {"update, room enough", with(d, 20 * MB), with(c, 2 * MB), with(d, 20 * MB), true, 10 * MB, MB, std::nullopt},
        {"update, copy does not fit", with(d, 20 * MB - 1), with(c, 2 * MB), with(d, 20 * MB - 1), true, 10 * MB, MB,
         Shortfall{"D:", 20 * MB, 20 * MB - 1}},
        {"working volume short", with(d, 20 * MB), with(c, 2 * MB - 1), with(d, 20 * MB), true, 10 * MB, MB,
         Shortfall{"C:", 2 * MB, 2 * MB - 1}},
        // A first install: four times the installer, nothing to copy.
        {"first install", with(d, 4 * MB), with(c, 2 * MB), with(d, 4 * MB), false, 0, MB, std::nullopt},
        {"first install short", with(d, 4 * MB - 1), with(c, 2 * MB), with(d, 4 * MB - 1), false, 0, MB,
         Shortfall{"D:", 4 * MB, 4 * MB - 1}},
        // All on one volume: the sum.
        {"one volume, sum fits", with(c, 22 * MB), with(c, 22 * MB), with(c, 22 * MB), true, 10 * MB, MB, std::nullopt},
        {"one volume, sum short", with(c, 22 * MB - 1), with(c, 22 * MB - 1), with(c, 22 * MB - 1), true, 10 * MB, MB,
         Shortfall{"C:", 22 * MB, 22 * MB - 1}},
        // The copy on the working volume (the install volume could not take it): it is restored by copying, so
        // the install volume keeps room for it as well.
        {"copy beside the installer", with(d, 20 * MB), with(c, 12 * MB - 1), with(c, 12 * MB - 1), true, 10 * MB, MB,
         Shortfall{"C:", 12 * MB, 12 * MB - 1}},
        {"copy elsewhere, no room to restore it", with(d, 20 * MB - 1), with(c, 12 * MB), with(c, 12 * MB), true,
         10 * MB, MB, Shortfall{"D:", 20 * MB, 20 * MB - 1}},
    };
    for (const Case& k : cases) {
        const auto got = room_shortfall({k.install, k.work, k.copy, k.update, k.folder, k.installer});
        ASSERT_EQ(got.has_value(), k.expected.has_value()) << k.name;
        if (!got) continue;
        EXPECT_EQ(got->drive, k.expected->drive) << k.name;
        EXPECT_EQ(got->needed, k.expected->needed) << k.name;
        EXPECT_EQ(got->free, k.expected->free) << k.name;
    }
}

TEST(RoomRuleTest, FiguresInWholeMegabytes) {
    EXPECT_EQ(shortfall_text({"D:", 20 * MB + 1, 3 * MB - 1}),
              "Not enough free space on drive D: (21 MB needed, 2 MB free).");
    EXPECT_EQ(shortfall_cause({"C:", 177 * MB, 0}), "not enough free space on drive C: (177 MB needed, 0 MB free)");
}

}  // namespace
