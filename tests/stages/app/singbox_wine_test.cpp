// The sing-box probe with a stand-in found through PATH, and with none at all.
#include "tests/stages/stage_test_util.h"
#include "stages/app/app.h"

namespace {

class SingboxProbe : public ::testing::Test {
protected:
    void SetUp() override {
        output_ = unique_temp_folder("quarn-singbox") / L"out.txt";
        set_env("QUARN_SINGBOX_OUTPUT_FILE", path_text(output_));
    }
    // The probe's one page call, with the stand-in's folder on PATH or not.
    std::vector<std::string> probe(bool on_path) {
        const std::string base = get_env("PATH").value_or("");
        EnvScope path("PATH", on_path ? *get_env("QUARN_SINGBOX_DIR") + ";" + base : base);
        EventProxy proxy = make_event_proxy();
        run_singbox_probe(script_sink(proxy));
        return posted_scripts(proxy);
    }
    std::filesystem::path output_;
};

}  // namespace

TEST_F(SingboxProbe, VersionWordOfTheToolsOutput) {
    struct Row {
        const char* output;
        const char* exit_code;
        const char* script;
    };
    const Row rows[] = {
        {"sing-box version 1.8.0\n", "0", "window.__singbox('1.8.0')"},
        {"sing-box version 1.10.2\n\nEnvironment: go1.21.4 windows/amd64\nTags: with_gvisor,with_quic\n"
         "Revision: 2c4b1d2\nCGO: disabled\n",
         "0", "window.__singbox('1.10.2')"},
        {"sing-box version v1.8.0\r\nEnvironment: go1.21.4 windows/amd64\r\n", "0", "window.__singbox('')"},
        {"sing-box version v1.8.0 (1.8.0)\n", "0", "window.__singbox('')"},
        {"sing-box version\xE2\x80\x83" "1.9.3\n", "0", "window.__singbox('1.9.3')"},  // em space
        {"sing-box version 1.8.0\n", "1", "window.__singbox('')"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.output);
        write_file(output_, r.output);
        EnvScope code("QUARN_SINGBOX_EXIT", std::string(r.exit_code));
        EXPECT_EQ(probe(true), std::vector<std::string>{r.script});
    }
}

TEST_F(SingboxProbe, NoToolOnTheSearchPathGivesAnEmptyVersion) {
    write_file(output_, "sing-box version 1.8.0\n");
    EXPECT_EQ(probe(false), std::vector<std::string>{"window.__singbox('')"});
    // The same stand-in is found once its folder is on PATH.
    EXPECT_EQ(probe(true), std::vector<std::string>{"window.__singbox('1.8.0')"});
}
