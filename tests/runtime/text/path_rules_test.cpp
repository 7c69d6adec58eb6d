// Windows path rules: roots, components, last component and joining, on both separators.
#include <gtest/gtest.h>

#include "runtime/text/path_rules.h"

TEST(PathRules, BareDrive) {
    for (const char* drive : {"C:", "z:"}) EXPECT_TRUE(is_bare_drive(drive)) << drive;
    for (const char* other : {"C:\\", "C", "1:", "CC:", ":C", ""}) EXPECT_FALSE(is_bare_drive(other)) << other;
}

TEST(PathRules, RootLength) {
    const struct {
        const char* path;
        std::size_t root;
    } cases[] = {
        {"C:\\Games", 3},
        {"C:Games", 2},
        {"C:", 2},
        {"\\\\server\\share\\x", 15},
        {"//server/share", 14},
        {"\\\\server", 8},
        {"\\Games", 1},
        {"Games", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(path_root_length(c.path), c.root) << c.path;
}

TEST(PathRules, ComponentsAndLastComponent) {
    EXPECT_EQ(path_components("C:\\a//.\\b\\"), (std::vector<std::string_view>{"C:", "a", "b"}));
    EXPECT_TRUE(path_components("\\/.").empty());
    const struct {
        const char* path;
        const char* last;
    } cases[] = {
        {"C:\\Games\\", "Games"},      {"D:Games", "Games"}, {"C:\\", ""}, {"C:", ""}, {"\\\\server\\share\\", ""},
        {"\\\\server\\share\\x", "x"}, {"\\\\server", ""},   {"/x", "x"},  {"", ""},   {"a\\C:x", "C:x"},
    };
    for (const auto& c : cases) EXPECT_EQ(last_path_component(c.path), c.last) << c.path;
}

TEST(PathRules, JoinPutsOneBackslash) {
    EXPECT_EQ(join_path("C:\\Games", "x"), "C:\\Games\\x");
    EXPECT_EQ(join_path("C:\\Games\\", "x"), "C:\\Games\\x");
    EXPECT_EQ(join_path("C:/Games/", "x"), "C:/Games/x");
    EXPECT_EQ(join_path("C:", "x"), "C:x");
    EXPECT_EQ(join_path("", "x"), "x");
}
