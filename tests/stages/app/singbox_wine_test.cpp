// The sing-box probe with a stand-in found through PATH, with none at all, and with stand-ins where only
// the system's own program search would look.
#include "stages/app/app.h"
#include "tests/harness/unix_calls.h"
#include "tests/stages/stage_test_util.h"

namespace {

// The probe logs what it skips: into a log of this run's own, not the shared prefix's.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PrivateSetupLog("quarn-singbox-log"));

class SingboxProbe : public ::testing::Test {
protected:
    void SetUp() override {
        output_ = unique_temp_folder("quarn-singbox") / L"out.txt";
        set_machine_variable("QUARN_SINGBOX_OUTPUT_FILE", path_text(output_));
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
        {"sing-box version\xE2\x80\x83"
         "1.9.3\n",
         "0", "window.__singbox('1.9.3')"},  // em space
        {"sing-box version 1.8.0\n", "1", "window.__singbox('')"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.output);
        write_file(output_, r.output);
        const MachineVariable code("QUARN_SINGBOX_EXIT", std::string(r.exit_code));
        EXPECT_EQ(probe(true), std::vector<std::string>{r.script});
    }
}

TEST_F(SingboxProbe, NoToolOnTheSearchPathGivesAnEmptyVersion) {
    write_file(output_, "sing-box version 1.8.0\n");
    EXPECT_EQ(probe(false), std::vector<std::string>{"window.__singbox('')"});
    // The same stand-in is found once its folder is on PATH.
    EXPECT_EQ(probe(true), std::vector<std::string>{"window.__singbox('1.8.0')"});
}

// The setup runs elevated from a folder the user owns: a sing-box beside it or in the current folder, or
// in a folder a relative PATH entry names, is never run. Only the absolute PATH folder's copy is.
TEST_F(SingboxProbe, OnlyAbsolutePathFoldersAreSearched) {
    write_file(output_, "sing-box version 1.8.0\n");
    const std::filesystem::path standin = path_from(*get_env("QUARN_SINGBOX_DIR")) / L"sing-box.exe";
    const std::filesystem::path work = unique_temp_folder("quarn-singbox-cwd");
    std::filesystem::create_directories(work / L"rel");
    wchar_t old_cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, old_cwd);
    ASSERT_TRUE(SetCurrentDirectoryW(work.c_str()));
    const std::string base = get_env("PATH").value_or("");
    struct Row {
        const char* name;
        std::filesystem::path copy;  // where a stand-in is put for this row only
        std::string path;            // PATH during the probe
        const char* script;
    };
    const Row rows[] = {
        {"beside the program", test_program_folder() / L"sing-box.exe", base, "window.__singbox('')"},
        {"in the current folder", work / L"sing-box.exe", base, "window.__singbox('')"},
        {"in a relative PATH entry", work / L"rel" / L"sing-box.exe", "rel;" + base, "window.__singbox('')"},
        {"relative entry skipped, absolute one used", work / L"rel" / L"sing-box.exe",
         "rel;" + *get_env("QUARN_SINGBOX_DIR") + ";" + base, "window.__singbox('1.8.0')"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::copy_file(standin, r.copy, std::filesystem::copy_options::overwrite_existing);
        {
            EnvScope path("PATH", r.path);
            EventProxy proxy = make_event_proxy();
            run_singbox_probe(script_sink(proxy));
            EXPECT_EQ(posted_scripts(proxy), std::vector<std::string>{r.script});
        }
        std::filesystem::remove(r.copy);
    }
    SetCurrentDirectoryW(old_cwd);
    std::filesystem::remove_all(work);
}

// The tool runs elevated: a copy an ordinary user could have put in place or changed is passed over with
// a log line, and the next one, which only administrators can change, is run. (Under Wine what others may
// do is the Unix permissions.)
TEST_F(SingboxProbe, ACopyOrdinaryUsersCouldChangeIsSkipped) {
    write_file(output_, "sing-box version 1.8.0\n");
    const std::filesystem::path open = unique_temp_folder("quarn-singbox-open");
    const std::filesystem::path planted = open / L"sing-box.exe";
    std::filesystem::copy_file(path_from(*get_env("QUARN_SINGBOX_DIR")) / L"sing-box.exe", planted);
    const std::string base = get_env("PATH").value_or("");
    const struct {
        const char* name;
        int folder_mode, file_mode;
        const char* reason;
    } rows[] = {
        {"its folder is open to everyone", 0777, 0755, "other users can change its folder"},
        {"the program is open to everyone", 0755, 0666, "other users can change it"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(unix_calls::chmod(open, r.folder_mode) && unix_calls::chmod(planted, r.file_mode));
        const std::string skipped = "sing-box probe: skipped " + path_text(planted) + ": " + r.reason;
        for (const bool admin_copy_too : {false, true}) {
            EnvScope path("PATH",
                          path_text(open) + ";" + (admin_copy_too ? *get_env("QUARN_SINGBOX_DIR") + ";" : "") + base);
            LogMark mark;
            EventProxy proxy = make_event_proxy();
            run_singbox_probe(script_sink(proxy));
            EXPECT_EQ(posted_scripts(proxy),
                      std::vector<std::string>{admin_copy_too ? "window.__singbox('1.8.0')" : "window.__singbox('')"});
            EXPECT_EQ(mark.lines(), std::vector<std::string>{skipped});
        }
    }
}

// Only a folder on a local fixed disk is searched: a share's server says what its files' access lists are,
// and a CD's or a removable disk's files are whatever disk was put in. The stand-in is on each of them,
// and it is neither run nor even looked at.
TEST_F(SingboxProbe, OnlyFoldersOnLocalFixedDrivesAreSearched) {
    write_file(output_, "sing-box version 1.8.0\n");
    const std::filesystem::path standin_dir = path_from(*get_env("QUARN_SINGBOX_DIR"));
    // Wine serves \\nas\bin from the prefix's dosdevices\unc\nas\bin.
    const std::filesystem::path shares =
        path_from("Z:" + replace_all(*get_env("QUARN_TEST_PREFIX_UNIX"), "/", "\\")) / L"dosdevices\\unc\\nas";
    std::filesystem::create_directories(shares);
    ASSERT_TRUE(unix_calls::make_link(shares / L"bin", standin_dir));
    ASSERT_TRUE(path_exists(std::filesystem::path(L"\\\\nas\\bin\\sing-box.exe")));
    ASSERT_TRUE(define_wine_drive(L'q', DRIVE_CDROM, unix_calls::unix_path(standin_dir)));
    ASSERT_TRUE(define_wine_drive(L'r', DRIVE_REMOVABLE, unix_calls::unix_path(standin_dir)));
    const std::string base = get_env("PATH").value_or("");
    for (const char* entry : {"\\\\nas\\bin", "\\\\?\\UNC\\nas\\bin", "Q:\\", "R:\\"}) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(path_exists(path_from(entry) / L"sing-box.exe"));
        EnvScope path("PATH", std::string(entry) + ";" + base);
        LogMark mark;
        EventProxy proxy = make_event_proxy();
        run_singbox_probe(script_sink(proxy));
        EXPECT_EQ(posted_scripts(proxy), std::vector<std::string>{"window.__singbox('')"});
        EXPECT_EQ(mark.lines(), std::vector<std::string>{});
    }
    // The same folder on the local disk is found.
    EnvScope path("PATH", path_text(standin_dir) + ";" + base);
    EventProxy proxy = make_event_proxy();
    run_singbox_probe(script_sink(proxy));
    EXPECT_EQ(posted_scripts(proxy), std::vector<std::string>{"window.__singbox('1.8.0')"});
}
