/*
 * Checks the decisions around an installer run that may have to be undone, using made-up file
 * lists and stamps instead of real files. restore_plan compares the copied tree with the present
 * one and says what to remove, create, put back or compare by content. The copy's record must
 * survive being written as text and be refused when damaged. The last tests judge whether a run
 * that reported success really changed the program, and word the line that reports a failure.
 */
#include <gtest/gtest.h>

#include "stages/app/restore_plan.h"

namespace {

using Kind = TreeItem::Kind;

// A file by its change time and size; its modification time moves with the change time unless told not to.
TreeItem file(const char* path, std::uint64_t change, std::uint64_t size = 10, bool touched_only = false) {
    // The stamp holds size, change time and modification time in that order. With touched_only the
    // modification time stays at 1, so file(p, 2, 10, true) differs from file(p, 1) in its change
    // time alone.
    return {path, Kind::File, 0x20, {size, change, touched_only ? 1 : change}};
}
TreeItem folder(const char* path) { return {path, Kind::Folder, 0x10, {}}; }
TreeItem link(const char* path) { return {path, Kind::Link, 0x410, {}}; }

// A differing size or modification time puts a file back at once, while a change time that moved
// alone only asks for a comparison of bytes. An added folder is listed without its contents: "new"
// is removed, "new\a" is not named. Names are compared with their case, so "DATA" is removed and
// "data" made again. A path can be in two lists, as when a file took the place of the folder
// "data": it is removed, then made as a folder. The missing link in "everything gone" appears in
// no list.
TEST(RestorePlanTest, PutsBackExactlyWhatTheCopyHolds) {
    const std::vector<TreeItem> copied = {
        folder("data"),           file("data\\save.dat", 1), file("QUARN GAME.exe", 1),
        file("uninstall.exe", 1), folder("empty"),           link("linked")};
    struct Case {
        const char* name;
        std::vector<TreeItem> now;
        // The braces in the rows follow the order of the lists: remove, make_folders, put_back,
        // compare.
        RestorePlan expected;
    };
    const Case cases[] = {
        {"untouched", copied, {}},
        {"exe rewritten in place",
         {folder("data"), file("data\\save.dat", 1), file("QUARN GAME.exe", 2), file("uninstall.exe", 1),
          folder("empty"), link("linked")},
         {{}, {}, {"QUARN GAME.exe"}, {}}},
        {"exe cut short",
         {folder("data"), file("data\\save.dat", 1), file("QUARN GAME.exe", 1, 0), file("uninstall.exe", 1),
          folder("empty"), link("linked")},
         {{}, {}, {"QUARN GAME.exe"}, {}}},
        {"files and a folder added",
         {folder("data"), file("data\\save.dat", 1), file("data\\new.pak", 1), file("QUARN GAME.exe", 2),
          file("QuarnGame-Uninstall.exe", 1), file("uninstall.exe", 1), folder("empty"), folder("new"),
          file("new\\a", 1), link("linked")},
         {{"data\\new.pak", "QuarnGame-Uninstall.exe", "new"}, {}, {"QUARN GAME.exe"}, {}}},
        {"everything gone", {}, {{}, {"data", "empty"}, {"data\\save.dat", "QUARN GAME.exe", "uninstall.exe"}, {}}},
        {"a file where a folder was",
         {file("data", 1), file("QUARN GAME.exe", 1), file("uninstall.exe", 1), folder("empty"), link("linked")},
         {{"data"}, {"data"}, {"data\\save.dat"}, {}}},
        {"a name spelt otherwise",
         {folder("DATA"), file("DATA\\save.dat", 1), file("quarn game.exe", 1), file("uninstall.exe", 1),
          folder("empty"), link("linked")},
         {{"DATA", "quarn game.exe"}, {"data"}, {"data\\save.dat", "QUARN GAME.exe"}, {}}},
        {"exe only touched: its bytes decide",
         {folder("data"), file("data\\save.dat", 1), file("QUARN GAME.exe", 2, 10, true), file("uninstall.exe", 1),
          folder("empty"), link("linked")},
         {{}, {}, {}, {"QUARN GAME.exe"}}},
        {"a new link goes as a link",
         {folder("data"), file("data\\save.dat", 1), file("QUARN GAME.exe", 1), file("uninstall.exe", 1),
          folder("empty"), link("linked"), link("other")},
         {{"other"}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        const RestorePlan plan = restore_plan(copied, c.now);
        // The lists are checked one by one, so a failure shows which decision went wrong; the
        // order inside each list counts too.
        EXPECT_EQ(plan.remove, c.expected.remove) << c.name;
        EXPECT_EQ(plan.make_folders, c.expected.make_folders) << c.name;
        EXPECT_EQ(plan.put_back, c.expected.put_back) << c.name;
        EXPECT_EQ(plan.compare, c.expected.compare) << c.name;
    }
}

TEST(RestorePlanTest, RecordSurvivesItsTextAndRefusesAnyOther) {
    CopyRecord r;
    // The percent sign and the tab have meanings of their own in the record's text, as escape and
    // field separator, so a folder holding both shows that they are escaped.
    r.folder = "D:\\Games\\QUARN GAME 100%\tx";
    r.folder_existed = true;
    r.entry_existed = true;
    // The lengths are given because a plain literal would end at its first zero byte. The 6 here
    // takes in the zero that closes the literal, and registry data has to come back byte for byte.
    r.entry = {{"DisplayVersion", 1, std::string("3\0.3\0", 6)},
               {"odd\nname%", 4, std::string("\x01\0\0\xff", 4)},
               {"", 3, ""}};
    // "%25" in a file name must return as those three characters and not be decoded to a single
    // percent sign.
    r.items = {folder("data"), file("data\\Игры %25.dat", 1234567890123ull), link("linked")};
    const std::string text = encode_copy_record(r);
    // An ASSERT, because the damaged records below are built from this text and prove nothing if
    // it cannot be read whole.
    ASSERT_EQ(decode_copy_record(text), r);
    // Before a first install there is no earlier folder, entry or item to note, and such a nearly
    // empty record must still be readable.
    CopyRecord first_install;
    first_install.folder = "C:\\Games\\QUARN GAME";
    EXPECT_EQ(decode_copy_record(encode_copy_record(first_install)), first_install);

    // The first rows damage a good record, the later ones are written by hand with one thing wrong
    // each. Any of them must give nullopt and not a partly filled record: a cut-off text lacks its
    // closing "end" line, "0g" is not hex, "%4" is half an escape and "-2" is not an unsigned
    // number.
    const struct {
        const char* name;
        std::string text;
    } broken[] = {
        {"empty", ""},
        {"cut short", text.substr(0, text.size() - 4)},
        {"without its end", text.substr(0, text.find("end\n"))},
        {"other header", "x" + text},
        {"line after the end", text + "folder\tC:\\Y\n"},
        {"the first form, which kept a state",
         "quarn-game previous installation 1\nstate\twhole\nfolder\tC:\\X\nend\n"},
        {"no folder", "quarn-game previous installation 2\nend\n"},
        {"bad hex", "quarn-game previous installation 2\nfolder\tC:\\X\nvalue\tn\t1\t0g\nend\n"},
        {"bad escape", "quarn-game previous installation 2\nfolder\tC:\\X%4\nend\n"},
        {"bad number", "quarn-game previous installation 2\nfolder\tC:\\X\nitem\tf\t1\t-2\t0\t0\ta\nend\n"},
        {"unknown line", "quarn-game previous installation 2\nfolder\tC:\\X\nwhat\nend\n"},
    };
    for (const auto& b : broken) EXPECT_FALSE(decode_copy_record(b.text).has_value()) << b.name;
}

// An exit without error is not enough: the exe must exist, hold something and differ from before.
// An unchanged exe passes only when the same version was installed again, and even that does not
// excuse a missing or empty one.
TEST(RunOutcomeTest, SuccessMustShowItsEffect) {
    // The fields are size, change time and modification time. "touched" differs from "old" only in
    // its change time, so the bytes have to decide; "longer" keeps the old modification time, so
    // its size alone must show the change.
    const FileStamp old{100, 1, 1}, rewritten{100, 2, 2}, longer{200, 2, 1}, touched{100, 2, 1}, empty{0, 2, 1};
    const struct {
        const char* name;
        std::optional<FileStamp> before, after;
        // nullopt stands for bytes that were not compared or could not be read, and for a merely
        // touched exe that counts as not written.
        std::optional<bool> same_bytes;
        bool same_version;
        Effect effect;
    } cases[] = {
        {"first install wrote the exe", std::nullopt, old, std::nullopt, false, Effect::Shown},
        {"update rewrote the exe", old, rewritten, std::nullopt, false, Effect::Shown},
        {"update wrote an exe of another size", old, longer, std::nullopt, false, Effect::Shown},
        {"same size and time, other bytes", old, touched, false, false, Effect::Shown},
        {"only touched, same bytes", old, touched, true, false, Effect::NotWritten},
        {"only touched, bytes unreadable", old, touched, std::nullopt, false, Effect::NotWritten},
        {"exe left as it was", old, old, std::nullopt, false, Effect::NotWritten},
        {"repair left the same version in place", old, old, true, true, Effect::Shown},
        {"no exe", std::nullopt, std::nullopt, std::nullopt, false, Effect::NoExe},
        {"exe gone", old, std::nullopt, std::nullopt, true, Effect::NoExe},
        {"exe empty", old, empty, std::nullopt, true, Effect::EmptyExe},
    };
    for (const auto& c : cases) {
        const Effect e = installer_effect(c.before, c.after, c.same_bytes, c.same_version);
        EXPECT_EQ(e, c.effect) << c.name;
        // The cause must be empty for Shown and for no other effect, so each failure has a text to
        // report.
        EXPECT_EQ(effect_cause(e).empty(), e == Effect::Shown) << c.name;
    }
}

// The prefix and the cause are passed in, and the aftermath chooses the closing words. Only
// RestoreIncomplete is given an error text and the copy's folder, so that the user can still find
// the files that were not put back.
TEST(RunOutcomeTest, FailedLineSaysWhatWasDone) {
    EXPECT_EQ(failed_line("silent update: ", "the installer exited with code 2", Aftermath::Restored),
              "silent update: FAILED: the installer exited with code 2; the previous installation was restored");
    EXPECT_EQ(failed_line("app install: ", "x", Aftermath::NothingChanged),
              "app install: FAILED: x; nothing was changed");
    EXPECT_EQ(failed_line("app install: ", "x", Aftermath::AddedRemoved),
              "app install: FAILED: x; what the installer added was removed");
    EXPECT_EQ(failed_line("silent update: ", "x", Aftermath::RestoreIncomplete, "Access is denied. (os error 5)",
                          "C:\\Windows\\Temp\\QuarnGame-previous-1"),
              "silent update: FAILED: x; the previous installation could not be fully restored (Access is denied. (os "
              "error 5)); its copy is kept in C:\\Windows\\Temp\\QuarnGame-previous-1");
}

}  // namespace
