#include <gtest/gtest.h>

#include "runtime/environment/search_path.h"

namespace {

// C: and D: are local fixed disks here; E: is a CD, a stick or a mapped share.
bool fixed(char drive) { return drive == 'C' || drive == 'c' || drive == 'D' || drive == 'd'; }

TEST(SearchPath, OnlyFullPathsOnLocalFixedDrives) {
    struct Case {
        const char* path;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"C:\\Windows\\system32;D:\\Tools", {"C:\\Windows\\system32", "D:\\Tools"}},
        {"\"D:\\Net Tools\\\";c:/go/bin;d:\\", {"D:\\Net Tools\\", "c:/go/bin", "d:\\"}},
        {"E:\\cd;C:\\x", {"C:\\x"}},                             // another kind of drive
        {"\\\\nas\\bin;//nas/bin;C:\\x", {"C:\\x"}},             // shares, either separator
        {"\\\\?\\C:\\x;\\\\.\\C:\\x;\\\\?\\UNC\\nas\\bin", {}},  // device paths
        {".;bin;sub\\dir;C:tools;\\tools;/tools;..\\x", {}},     // relative to some current folder
        {";;\"\";\"", {}},
        {"C:", {}},
        {"C:\\", {"C:\\"}},
        {"1:\\x;::\\x;C;\\x", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(local_fixed_path_entries(c.path, fixed), c.kept) << c.path;
}

TEST(SearchPath, EachDriveIsAskedAbout) {
    std::string asked;
    const auto record = [&](char d) {
        asked.push_back(d);
        return false;
    };
    EXPECT_EQ(local_fixed_path_entries("C:\\a;rel;\\\\nas\\b;d:\\c", record), std::vector<std::string>{});
    EXPECT_EQ(asked, "Cd");
}

}  // namespace
