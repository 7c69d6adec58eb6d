// The application stage's bar while an installer runs for seven seconds: it climbs to 92 and stays.
#include <chrono>
#include <cstdio>

#include "stages/app/app.h"
#include "stages/app/app_install_plan.h"
#include "tests/stages/stage_test_util.h"

TEST(AppInstallProgress, SlowInstallerHoldsTheBarAt92) {
    EventProxy proxy = make_event_proxy();
    const auto start = std::chrono::steady_clock::now();
    install_app("C:\\Slow\\QUARN GAME", script_sink(proxy));
    const auto elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const auto scripts = posted_scripts(proxy);
    ASSERT_GE(scripts.size(), 3u);
    EXPECT_EQ(scripts.back(), "window.__phase('finish')");
    std::vector<int> values;
    std::string seen;
    for (std::size_t i = 1; i + 1 < scripts.size(); ++i) {
        int v = -1;
        ASSERT_EQ(std::sscanf(scripts[i].c_str(), "window.__progress(%d)", &v), 1) << scripts[i];
        values.push_back(v);
        seen += std::to_string(v) + " ";
    }
    std::printf("progress seen: %s\n", seen.c_str());
    // 160 ms polls over at least seven seconds: the 36th poll reaches the ceiling, later ones repeat it.
    // A loaded machine only makes the installer slower, so the poll count is bounded by the time taken,
    // never by a fixed number: polls closer than 160 ms apart would exceed it.
    ASSERT_GT(values.size(), 36u);
    EXPECT_LE(static_cast<long long>(values.size()), elapsed_ms / 160 + 1);
    EXPECT_EQ(values, app_progress_values(values.size()));
    EXPECT_EQ(values[34], 91);
    EXPECT_EQ(values.back(), 92);
}
