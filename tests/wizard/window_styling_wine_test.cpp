// The window's DWM calls as they reach the system: a stand-in dwmapi.dll takes the place of the system
// folder's copy in this test's own prefix and records every call, in order, with its values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/environment/env.h"
#include "runtime/text/text.h"
#include "tests/harness/wine_test_util.h"
#include "wizard/window.h"

namespace {

// The stand-in in place of the system's copy (once: the window loads it and keeps it), recording to a
// fresh file.
std::filesystem::path use_standin() {
    const auto standin = get_env("QUARN_DWM_STANDIN");
    EXPECT_TRUE(standin.has_value());
    const auto target = path_from(system_folder()) / L"dwmapi.dll";
    if (!GetModuleHandleW(L"dwmapi.dll")) {
        EXPECT_TRUE(CopyFileW(path_from(standin.value_or("")).c_str(), target.c_str(), FALSE)) << path_text(target);
    }
    const auto record = unique_temp_folder("dwm") / L"record.txt";
    set_env("QUARN_DWM_RECORD", path_text(record));
    return record;
}

// Whether the system took the backdrop or not, every styling call is made, in order, before the window
// is shown; the window reports the system's answer to the backdrop.
TEST(WindowStyling, TransparencyThenTheSixStylingCallsInOrderWhileHidden) {
    struct Case {
        const char* name;
        const char* no_backdrop;
        HRESULT answer;
    };
    for (const Case& c : {Case{"backdrop taken", "", S_OK}, Case{"no backdrop", "1", E_INVALIDARG}}) {
        SCOPED_TRACE(c.name);
        const auto record = use_standin();
        set_env("QUARN_DWM_NO_BACKDROP", c.no_backdrop);

        auto loop = create_event_loop();
        ASSERT_TRUE(loop.has_value()) << loop.error();
        (*loop)->end_process_on_exit = false;
        auto window = build_window(**loop);
        ASSERT_TRUE(window.has_value()) << window.error();

        // The system menu and the minimise box exist until step 2 clears them: steps 1 and 2 keep their
        // order, and nothing after step 2 brings them back.
        EXPECT_EQ(split_lines(read_file(record)), (std::vector<std::string>{
                                                      "blur flags=0x3 enable=1 region=given boxes=0xA0000 hidden",
                                                      "set 33 0x2 boxes=0xA0000 hidden",
                                                      "set 20 0x1 boxes=0x0 hidden",
                                                      "set 38 0x3 boxes=0x0 hidden",
                                                      "set 34 0xFFFFFFFE boxes=0x0 hidden",
                                                      "extend -1 -1 -1 -1 boxes=0x0 hidden",
                                                  }))
            << read_file(record);
        EXPECT_EQ(window->backdrop_result, c.answer);
        EXPECT_TRUE(IsWindowVisible(window->get()));
    }
}

}  // namespace
