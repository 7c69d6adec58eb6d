// A folder inside a tree is swapped, again and again and as a Windows program can swap it, with a link to a
// folder outside the tree while the tree is being removed: nothing outside may go. Run once, never repeated
// after a failure: a repeat that passes would hide a hit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "runtime/base/handle.h"
#include "runtime/files/file_tree.h"
#include "runtime/files/nt_file.h"
#include "tests/harness/unix_calls.h"
#include "tests/harness/wine_test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr int ROUNDS = 300;
constexpr int FILES = 20;

// Makes the folder's files f0.dat ... where they are missing.
void fill(const fs::path& folder) {
    for (int i = 0; i < FILES; ++i) {
        const fs::path f = folder / ("f" + std::to_string(i) + ".dat");
        if (!path_exists(f)) write_file(f, "data");
    }
}

// The swap a Windows program can make: a rename needs delete access to what it renames, which a folder
// held without delete sharing refuses. So the tree's folder is opened with delete access first (relative
// to the tree, which is quicker) and held over the exchange. The other name is never one the removal
// holds: it reaches that folder only through the tree. The exchange itself is Unix's: Windows has none
// that swaps two names in one step.
bool swap_as_windows_allows(HANDLE tree, const std::string& in_tree_unix, const std::string& other_unix) {
    OwnedHandle rename_right;
    return nt_create(rename_right, tree, L"sub", DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     FILE_OPEN, FILE_OPEN_REPARSE_POINT) >= 0 &&
           unix_calls::exchange(in_tree_unix, other_unix);
}

int files_in(const fs::path& folder) {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

TEST(TreeRemovalRace, NothingOutsideTheTreeGoesWhileAFolderIsSwappedForALink) {
    const fs::path outside = L"C:\\race\\outside";
    int hit_rounds = 0, lost_files = 0, rounds_left_incomplete = 0;
    long swaps_during_removals = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        fill(outside);  // what an earlier round lost comes back
        const fs::path root = fs::path(L"C:\\race") / std::to_wstring(round);
        const fs::path tree = root / L"tree", sub = tree / L"sub", link = root / L"link";
        fill(sub);
        ASSERT_TRUE(unix_calls::make_link(link, outside));
        const std::string sub_unix = unix_calls::unix_path(sub), link_unix = unix_calls::unix_path(link);

        std::atomic<bool> stop{false};
        std::atomic<long> swaps{0};
        std::thread swapper([&] {
            const OwnedHandle tree_folder = own_file(
                CreateFileW(tree.c_str(), FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            while (!stop.load())
                if (swap_as_windows_allows(tree_folder.get(), sub_unix, link_unix)) swaps.fetch_add(1);
        });
        // The removal starts once the swaps have.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (swaps.load() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        const long before = swaps.load();
        if (!remove_tree(path_text(tree))) ++rounds_left_incomplete;
        swaps_during_removals += swaps.load() - before;
        stop.store(true);
        swapper.join();

        const int lost = FILES - files_in(outside);
        if (lost > 0) ++hit_rounds;
        lost_files += lost;
    }
    std::printf(
        "tree removal race: %d rounds, %d with files deleted outside the tree, %d files in all; %ld swaps "
        "during the removals, %d removals left incomplete\n",
        ROUNDS, hit_rounds, lost_files, swaps_during_removals, rounds_left_incomplete);
    // The swaps ran while the removals did, or the rounds proved nothing.
    EXPECT_GT(swaps_during_removals, ROUNDS / 2);
    EXPECT_EQ(hit_rounds, 0);
    EXPECT_EQ(lost_files, 0);
}

}  // namespace
