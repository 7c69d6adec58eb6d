// The held-folder module against Wine's file system: what it does through held folders, and that a link,
// a folder put in the place of another, or a second name of a file never leads a change outside. The links
// are Unix symbolic links to folders, which Wine lists as reparse points but opens as what they point to.
// Wine shows a Unix link to a file as a plain file everywhere (listing, path query and handle alike), so a
// file link is held by the portable rule (held_folder_rules_test.cpp) only; on Windows a handle opened as
// itself shows every link.
#include <gtest/gtest.h>

#include <map>

#include "runtime/files/held_file_writes.h"
#include "runtime/files/held_folder.h"
#include "tests/harness/unix_calls.h"
#include "tests/harness/wine_test_util.h"

namespace {

namespace fs = std::filesystem;

std::map<std::wstring, std::string> snapshot(const fs::path& root) {
    std::map<std::wstring, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out[fs::relative(e.path(), root).wstring()] = e.is_regular_file() ? read_file(e.path()) : "";
    return out;
}

class HeldFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = unique_temp_folder("held-folder");
        outside_ = base_ / L"outside";
        write_file(outside_ / L"keep.txt", "someone else's");
        write_file(outside_ / L"inner" / L"keep.txt", "someone else's too");
        before_ = snapshot(outside_);
    }
    void TearDown() override {
        for (const auto& l : links_) unix_calls::remove_link(l);
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    void link(const fs::path& at, const fs::path& target) {
        ASSERT_TRUE(unix_calls::make_link(at, target)) << path_text(at);
        links_.push_back(at);
    }
    void expect_outside_untouched() { EXPECT_EQ(snapshot(outside_), before_) << "outside was changed"; }
    HeldFolder hold(const fs::path& p, FolderUse use = FolderUse::Look) {
        auto held = hold_folder(path_text(p), use);
        EXPECT_TRUE(held) << held.error();
        return held ? std::move(*held) : HeldFolder{};
    }

    fs::path base_, outside_;
    std::map<std::wstring, std::string> before_;
    std::vector<fs::path> links_;
};

TEST_F(HeldFolderTest, NoLinkIsEnteredOpenedOrWalkedThrough) {
    fs::create_directories(base_ / L"tree");
    link(base_ / L"tree" / L"folder-link", outside_);
    const HeldFolder tree = hold(base_ / L"tree");
    const std::string said = "is a link (a reparse point), which is never followed";

    auto entered = enter_folder(tree, "folder-link", FolderUse::Change);
    ASSERT_FALSE(entered);
    EXPECT_EQ(entered.error(), path_text(base_ / L"tree" / L"folder-link") + " " + said);
    auto opened = open_file_in(tree, "folder-link", GENERIC_WRITE, 0);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), path_text(base_ / L"tree" / L"folder-link") + " " + said);
    EXPECT_FALSE(hold_folder(path_text(base_ / L"tree" / L"folder-link"), FolderUse::Look));
    // A walk from the drive's root stops at the link on its way and makes nothing behind it.
    auto walked = hold_or_make_folders(path_text(base_ / L"tree" / L"folder-link" / L"new"), FolderUse::Look);
    ASSERT_FALSE(walked);
    EXPECT_TRUE(ends_with(walked.error(), said)) << walked.error();
    // Nor is a name made or written where a link stands.
    EXPECT_FALSE(make_folder_in(tree, "folder-link", FolderUse::Look));
    EXPECT_FALSE(create_file_in(tree, "folder-link", GENERIC_WRITE, 0));
    const unsigned char bytes[] = {'x'};
    EXPECT_FALSE(replace_file_in(tree, "folder-link", bytes));
    EXPECT_FALSE(append_to_file_in(tree, "folder-link"));
    expect_outside_untouched();

    // What is real is walked, and what is missing made.
    bool made = false;
    auto deep = hold_or_make_folders(path_text(base_ / L"tree" / L"a" / L"b"), FolderUse::Change, &made);
    ASSERT_TRUE(deep) << deep.error();
    EXPECT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(base_ / L"tree" / L"a" / L"b"));
}

TEST_F(HeldFolderTest, AFolderPutInThePlaceOfAnotherIsNotTaken) {
    fs::create_directories(base_ / L"install");
    FileIdentity first;
    {
        const HeldFolder held = hold(base_ / L"install");
        first = held.id;
        // While held, nobody renames it away.
        EXPECT_FALSE(MoveFileW((base_ / L"install").c_str(), (base_ / L"moved").c_str()));
    }
    EXPECT_TRUE(hold_known_folder(path_text(base_ / L"install"), first, FolderUse::Look));
    ASSERT_TRUE(MoveFileW((base_ / L"install").c_str(), (base_ / L"moved").c_str()));
    fs::create_directories(base_ / L"install");
    auto other = hold_known_folder(path_text(base_ / L"install"), first, FolderUse::Look);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), path_text(base_ / L"install") +
                                 " is not the folder it was (another folder, or a link to one, took its place)");
    fs::remove(base_ / L"install");
    link(base_ / L"install", base_ / L"moved");
    EXPECT_FALSE(hold_known_folder(path_text(base_ / L"install"), first, FolderUse::Look));
}

TEST_F(HeldFolderTest, FilesAreMadeMovedAndReplacedThroughTheirFolders) {
    write_file(base_ / L"from" / L"a.txt", "moved");
    write_file(base_ / L"to" / L"b.txt", "there before");
    const HeldFolder from = hold(base_ / L"from"), to = hold(base_ / L"to");
    auto a = open_file_in(from, "A.TXT", DELETE, 0);
    ASSERT_TRUE(a) << a.error();
    // A name that is taken stays, unless replacing is asked for.
    EXPECT_FALSE(move_into(a->get(), to, "b.txt"));
    EXPECT_TRUE(move_into(a->get(), to, "b.txt", true));
    a->reset();
    EXPECT_EQ(read_file(base_ / L"to" / L"b.txt"), "moved");
    EXPECT_FALSE(path_exists(base_ / L"from" / L"a.txt"));

    // A second name of someone else's file: the name goes, their file stays as it was.
    ASSERT_TRUE(CreateHardLinkW((base_ / L"to" / L"shared.txt").c_str(), (outside_ / L"keep.txt").c_str(), nullptr));
    EXPECT_FALSE(append_to_file_in(to, "shared.txt"));
    const unsigned char bytes[] = {'n', 'e', 'w'};
    EXPECT_TRUE(replace_file_in(to, "shared.txt", bytes));
    EXPECT_EQ(read_file(base_ / L"to" / L"shared.txt"), "new");
    expect_outside_untouched();
    // A folder of that name is no file to replace.
    fs::create_directories(base_ / L"to" / L"folder.txt");
    EXPECT_FALSE(replace_file_in(to, "folder.txt", bytes));
    EXPECT_TRUE(fs::is_directory(base_ / L"to" / L"folder.txt"));

    auto log = append_to_file_in(to, "log.txt");
    ASSERT_TRUE(log) << log.error();
    DWORD n = 0;
    WriteFile(log->get(), "one\n", 4, &n, nullptr);
    log = append_to_file_in(to, "log.txt");
    ASSERT_TRUE(log) << log.error();
    WriteFile(log->get(), "two\n", 4, &n, nullptr);
    log->reset();
    EXPECT_EQ(read_file(base_ / L"to" / L"log.txt"), "one\ntwo\n");
}

TEST_F(HeldFolderTest, AFolderIsRemovedIfEmptyOnlyWhenItIsEmpty) {
    write_file(base_ / L"full" / L"a.txt", "a");
    fs::create_directories(base_ / L"empty");
    {
        const HeldFolder full = hold(base_ / L"full", FolderUse::Change);
        EXPECT_FALSE(remove_if_empty(full));
        const HeldFolder empty = hold(base_ / L"empty", FolderUse::Change);
        EXPECT_TRUE(remove_if_empty(empty));
    }
    EXPECT_EQ(read_file(base_ / L"full" / L"a.txt"), "a");
    EXPECT_FALSE(path_exists(base_ / L"empty"));
}

}  // namespace
