// The folder removal against Wine's file system: what goes, what stays, and that nothing outside the tree
// is touched. Links are Unix symbolic links, which Wine lists as links; Wine opens a handle on one as what
// it points to, so a link inside a tree stays there (on Windows it goes, as a link).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "runtime/files/tree_removal.h"
#include "tests/harness/unix_calls.h"
#include "tests/harness/wine_test_util.h"

namespace {

namespace fs = std::filesystem;

// Every file and folder under root with its content and attributes, to tell whether anything changed.
std::map<std::wstring, std::string> snapshot(const fs::path& root) {
    std::map<std::wstring, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const DWORD attributes = GetFileAttributesW(e.path().c_str());
        out[fs::relative(e.path(), root).wstring()] =
            std::to_string(attributes) + (e.is_regular_file() ? ":" + read_file(e.path()) : "");
    }
    return out;
}

// What is left under root (relative paths); nothing when root itself is gone.
std::set<std::wstring> left_under(const fs::path& root) {
    std::set<std::wstring> out;
    WIN32_FIND_DATAW fd;
    const std::function<void(const fs::path&)> walk = [&](const fs::path& dir) {
        const HANDLE find = FindFirstFileW((dir / L"*").c_str(), &fd);
        if (find == INVALID_HANDLE_VALUE) return;
        std::vector<std::pair<fs::path, DWORD>> entries;
        do {
            if (std::wstring_view(fd.cFileName) != L"." && std::wstring_view(fd.cFileName) != L"..")
                entries.push_back({dir / fd.cFileName, fd.dwFileAttributes});
        } while (FindNextFileW(find, &fd));
        FindClose(find);
        for (const auto& [p, attributes] : entries) {
            out.insert(fs::relative(p, root).wstring());
            // Never into a link: what it points to is outside.
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) walk(p);
        }
    };
    if (path_exists(root)) walk(root);
    return out;
}

class TreeRemoval : public ::testing::Test {
public:
    void link(const fs::path& at, const fs::path& target) {
        ASSERT_TRUE(unix_calls::make_link(at, target)) << path_text(at);
        links_.push_back(at);
    }

protected:
    void SetUp() override {
        base_ = unique_temp_folder("tree-removal");
        tree_ = base_ / L"tree";
        outside_ = base_ / L"outside";
        write_file(outside_ / L"keep.txt", "someone else's");
        write_file(outside_ / L"deep" / L"keep.txt", "someone else's too");
        write_file(outside_ / L"ro.txt", "read-only, someone else's");
        SetFileAttributesW((outside_ / L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        fs::create_directories(outside_ / L"empty");
        fs::create_directories(tree_);
        before_ = snapshot(outside_);
    }
    void TearDown() override {
        // The links first, by Unix call: Windows calls would reach what they point to.
        for (const auto& p : links_) unix_calls::remove_link(p);
        SetFileAttributesW((outside_ / L"ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    void expect_outside_untouched() { EXPECT_EQ(snapshot(outside_), before_); }

    fs::path base_, tree_, outside_;
    std::map<std::wstring, std::string> before_;
    std::vector<fs::path> links_;
};

TEST_F(TreeRemoval, RemovesTheTreeAndNothingOutsideIt) {
    struct Case {
        const char* name;
        std::function<void(TreeRemoval&, const fs::path& tree)> plant;
        std::set<std::wstring> left;  // under the tree; none: the tree is gone
    };
    const fs::path outside = outside_;
    const std::vector<Case> cases = {
        {"plain tree",
         [](TreeRemoval&, const fs::path& t) {
             write_file(t / L"a.txt", "a");
             write_file(t / L"sub" / L"b.txt", "b");
             fs::create_directories(t / L"empty");
         },
         {}},
        {"nested forty deep",
         [](TreeRemoval&, const fs::path& t) {
             fs::path p = t;
             for (int i = 0; i < 40; ++i) p /= std::to_wstring(i);
             write_file(p / L"deepest.txt", "x");
         },
         {}},
        {"read-only files",
         [](TreeRemoval&, const fs::path& t) {
             write_file(t / L"ro.txt", "r");
             write_file(t / L"sub" / L"ro-hidden.txt", "r");
             SetFileAttributesW((t / L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
             SetFileAttributesW((t / L"sub" / L"ro-hidden.txt").c_str(),
                                FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
         },
         {}},
        {"a link to a folder outside",
         [outside](TreeRemoval& f, const fs::path& t) {
             write_file(t / L"sub" / L"a.txt", "a");
             f.link(t / L"sub" / L"link", outside / L"deep");
         },
         {L"sub", L"sub\\link"}},
        {"a link to an empty folder outside",
         [outside](TreeRemoval& f, const fs::path& t) { f.link(t / L"link", outside / L"empty"); },
         {L"link"}},
        // Without POSIX delete (as under Wine) a read-only file is deleted by clearing the attribute first,
        // which through a second name would change the file outside: it stays.
        {"a hard link to a read-only file outside",
         [outside](TreeRemoval&, const fs::path& t) {
             ASSERT_TRUE(CreateHardLinkW((t / L"hard.txt").c_str(), (outside / L"ro.txt").c_str(), nullptr));
             write_file(t / L"a.txt", "a");
         },
         {L"hard.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tree = tree_ / widen(c.name);
        fs::create_directories(tree);
        c.plant(*this, tree);

        EXPECT_EQ(remove_tree(path_text(tree)), c.left.empty());

        EXPECT_EQ(left_under(tree), c.left);
        EXPECT_EQ(path_exists(tree), !c.left.empty());
        expect_outside_untouched();
    }
}

TEST_F(TreeRemoval, AFileHeldOpenStaysAndTheRestGoes) {
    write_file(tree_ / L"held.txt", "in use");
    write_file(tree_ / L"sub" / L"other.txt", "o");
    OwnedHandle held =
        own_file(CreateFileW((tree_ / L"held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);

    const bool removed = remove_tree(path_text(tree_));
    held.reset();

    EXPECT_FALSE(removed);
    EXPECT_EQ(left_under(tree_), std::set<std::wstring>{L"held.txt"});
    EXPECT_EQ(read_file(tree_ / L"held.txt"), "in use");
}

TEST_F(TreeRemoval, APathThatIsNoRealFolderIsLeftAlone) {
    link(base_ / L"link", outside_);
    write_file(base_ / L"file.txt", "a file");

    EXPECT_FALSE(remove_tree(path_text(base_ / L"file.txt")));
    EXPECT_EQ(read_file(base_ / L"file.txt"), "a file");
    remove_tree(path_text(base_ / L"link"));  // on Windows the link itself goes; never what it points to
    expect_outside_untouched();
    EXPECT_TRUE(remove_tree(path_text(base_ / L"no such folder")));

    EXPECT_FALSE(hold_folder(path_text(base_ / L"link")).has_value());
    EXPECT_FALSE(hold_folder(path_text(base_ / L"file.txt")).has_value());
    EXPECT_FALSE(hold_folder(path_text(base_ / L"no such folder")).has_value());
}

TEST_F(TreeRemoval, AHeldFolderCannotBeMovedAndGoesWhenItsHandleCloses) {
    write_file(tree_ / L"a.txt", "a");
    write_file(tree_ / L"Sub" / L"b.txt", "b");
    write_file(tree_ / L"QuarnGame.exe" / L"c.txt", "a folder of that name");
    write_file(tree_ / L"QuarnGame.dat", "d");
    auto held = hold_folder(path_text(tree_));
    ASSERT_TRUE(held.has_value()) << held.error();
    EXPECT_FALSE(MoveFileW(tree_.c_str(), (base_ / L"moved").c_str()));

    // Entries by name, matched as Windows matches names.
    EXPECT_TRUE(has_entry(held->handle.get(), "sub"));
    EXPECT_TRUE(has_entry(held->handle.get(), "quarngame.DAT"));
    EXPECT_FALSE(has_entry(held->handle.get(), "missing"));
    EXPECT_FALSE(delete_file_in(held->handle.get(), "QuarnGame.exe"));  // a folder: not a file to delete
    EXPECT_TRUE(path_exists(tree_ / L"QuarnGame.exe" / L"c.txt"));
    EXPECT_TRUE(delete_file_in(held->handle.get(), "quarngame.dat"));
    EXPECT_TRUE(remove_entry(held->handle.get(), "SUB"));
    EXPECT_TRUE(remove_entry(held->handle.get(), "missing"));
    // (Held without delete sharing, the folder cannot be listed by path meanwhile, only through the handle.)
    for (const char* gone : {"Sub", "QuarnGame.dat"}) EXPECT_FALSE(has_entry(held->handle.get(), gone)) << gone;
    for (const char* kept : {"a.txt", "QuarnGame.exe"}) EXPECT_TRUE(has_entry(held->handle.get(), kept)) << kept;

    EXPECT_TRUE(remove_held_tree(held->handle.get()));
    held->handle.reset();
    EXPECT_FALSE(path_exists(tree_));
}

}  // namespace
