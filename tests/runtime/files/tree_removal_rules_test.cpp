// The folder removal's decisions: which entries are entered, deleted as themselves or left, and when a
// read-only attribute may be cleared.
#include <gtest/gtest.h>

#include "runtime/files/tree_removal_rules.h"

namespace {

constexpr std::uint32_t DIR = ATTRIBUTE_DIRECTORY;
constexpr std::uint32_t LINK = ATTRIBUTE_REPARSE_POINT;
constexpr std::uint32_t RO = ATTRIBUTE_READONLY;
constexpr std::uint32_t HIDDEN = 0x2;

TEST(TreeRemovalRules, EntryStep) {
    struct Case {
        const char* name;
        EntryFacts listed, opened;
        EntryStep step;
    };
    const Case cases[] = {
        {"a real folder, as listed", {DIR, 7}, {DIR, 7}, EntryStep::Enter},
        {"a file, as listed", {0x20, 7}, {0x20, 7}, EntryStep::DeleteAsItself},
        {"a read-only folder, as listed", {DIR | RO, 7}, {DIR | RO, 7}, EntryStep::Enter},
        {"a link opened as itself", {DIR | LINK, 7}, {DIR | LINK, 7}, EntryStep::DeleteAsItself},
        {"a folder swapped for a link after the listing (Windows)",
         {DIR, 7},
         {DIR | LINK, 9},
         EntryStep::DeleteAsItself},
        {"a folder swapped for a link after the listing (Wine)", {DIR, 7}, {DIR, 9}, EntryStep::Leave},
        {"a link the handle followed", {DIR | LINK, 9}, {DIR, 9}, EntryStep::Leave},
        {"a file swapped in for the folder", {DIR, 7}, {0x20, 7}, EntryStep::Leave},
        {"a folder swapped in for the file", {0x20, 7}, {DIR, 7}, EntryStep::Leave},
        {"another file under the name", {0x20, 7}, {0x20, 8}, EntryStep::Leave},
        {"no file ID in the listing", {DIR, 0}, {DIR, 5}, EntryStep::Enter},
        {"an invalid file ID in the listing", {DIR, ~std::uint64_t{0}}, {DIR, 5}, EntryStep::Enter},
        {"a path query's facts for a link (no ID)", {DIR | LINK, 0}, {DIR, 5}, EntryStep::Leave},
    };
    for (const auto& c : cases) EXPECT_EQ(entry_step(c.listed, c.opened), c.step) << c.name;
}

TEST(TreeRemovalRules, ReadOnlyIsClearedOnlyOnAnEntryWithOneName) {
    struct Case {
        const char* name;
        EntryFacts opened;
        bool may_clear;
    };
    const Case cases[] = {
        {"a read-only file", {RO, 1, 1}, true},
        {"a read-only folder", {DIR | RO, 1, 1}, true},
        {"a read-only file with a second name", {RO, 1, 2}, false},
        {"a plain file", {0x20, 1, 1}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_clear_read_only(c.opened), c.may_clear) << c.name;
}

TEST(TreeRemovalRules, SettableAttributes) {
    EXPECT_EQ(settable_attributes(DIR | RO | HIDDEN), RO | HIDDEN);
    EXPECT_EQ(settable_attributes(DIR | LINK), ATTRIBUTE_NORMAL);
    EXPECT_EQ(settable_attributes(0), ATTRIBUTE_NORMAL);
}

}  // namespace
