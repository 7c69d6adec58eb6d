// The setup log as whole processes leave it: folder choice, header, line format, emptying, sharing.
#include <gtest/gtest.h>

#include <regex>

#include "runtime/environment/env.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "tests/harness/wine_test_util.h"

namespace {

const std::regex kLine(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] (.*)$)");

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            out.push_back(text.substr(pos) + "<no line feed>");
            break;
        }
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

// The message part of each line; fails the test on a line that is not "[timestamp] message".
std::vector<std::string> messages_of(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& l : lines_of(text)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(l, m, kLine)) << l;
        out.push_back(m.size() > 1 ? m[1].str() : l);
    }
    return out;
}

// The account the processes run as, which the log's header names.
std::string account_name() {
    wchar_t buf[257];
    DWORD n = 257;
    return GetUserNameW(buf, &n) && n > 0 ? narrow(std::wstring_view(buf, n - 1)) : std::string();
}

// Runs the child with the LocalAppData known folder at `local` (nullopt: the system names none) and TEMP
// and TMP as given. Its environment also carries a LOCALAPPDATA and a USERNAME of a user's making, which
// the log never follows.
void run_child(const std::string& mode, const std::optional<std::filesystem::path>& local,
               const std::filesystem::path& temp, const std::filesystem::path& planted) {
    redirect_shell_folder(HKEY_CURRENT_USER, L"Local AppData", local ? local->native() : std::wstring());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", planted.c_str());
    SetEnvironmentVariableW(L"USERNAME", L"planted-user");
    // Started by the test itself: the setup's own starts give a child the machine's environment only.
    const std::wstring child = (test_program_folder() / L"quarn_log_child.exe").wstring();
    std::wstring cmd = L"\"" + child + L"\" " + widen(mode);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const bool started =
        CreateProcessW(child.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    SetEnvironmentVariableW(L"USERNAME", L"tester");
    ASSERT_TRUE(started) << GetLastError();
    CloseHandle(pi.hThread);
    const OwnedHandle process(pi.hProcess);
    ASSERT_EQ(WaitForSingleObject(process.get(), 300000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, 0u);
}

class SetupLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = unique_temp_folder("quarn-log");
        local_ = base_ / L"local";
        temp_ = base_ / L"temp";
        std::filesystem::create_directories(local_);
        std::filesystem::create_directories(temp_);
    }
    void TearDown() override {
        EXPECT_FALSE(path_exists(base_ / L"planted"));
        std::filesystem::remove_all(base_);
    }
    void run_child(const std::string& mode, const std::optional<std::filesystem::path>& local) {
        ::run_child(mode, local, temp_, base_ / L"planted");
    }
    std::filesystem::path log_in(const std::filesystem::path& base) {
        return base / L"QuarnGame" / L"logs" / L"setup" / L"setup.log";
    }
    std::filesystem::path base_, local_, temp_;
};

}  // namespace

TEST_F(SetupLogTest, HeaderThenLinesAndASecondRunEmptiesTheLog) {
    run_child("plain", local_);
    const std::filesystem::path log = log_in(local_);
    auto msgs = messages_of(read_file(log));
    ASSERT_EQ(msgs.size(), 7u);
    EXPECT_EQ(msgs[0], "QUARN GAME Setup v3.3.3");
    EXPECT_EQ(msgs[1], "log file   : " + path_text(log));
    EXPECT_TRUE(std::regex_match(msgs[2], std::regex(R"(windows    : .* \(build \d*\.\d+\))"))) << msgs[2];
    const std::string exe = replace_all(path_text(test_program_folder() / L"quarn_log_child.exe"), "\\", "\\\\");
    EXPECT_EQ(msgs[3], "exe        : Ok(\"" + exe + "\")");
    // The account's name as the system gives it; USERNAME is the user's to set.
    EXPECT_EQ(msgs[4], "user       : " + account_name());
    EXPECT_NE(account_name(), "planted-user");
    EXPECT_EQ(msgs[5], "");  // an empty message still gives the timestamp and a space
    EXPECT_EQ(msgs[6], "done");
    EXPECT_EQ(read_file(log).find('\r'), std::string::npos);

    run_child("twice", local_);
    msgs = messages_of(read_file(log));
    // Two headers from one process, nothing of the first run, and no zero bytes from a second open.
    ASSERT_EQ(msgs.size(), 12u);
    EXPECT_EQ(msgs[4], "user       : " + account_name());
    EXPECT_EQ(msgs[5], "QUARN GAME Setup v3.3.3");
    EXPECT_EQ(msgs[11], "done");
}

TEST_F(SetupLogTest, WithoutLocalAppDataTheTemporaryFolderIsTheBase) {
    run_child("plain", std::nullopt);
    EXPECT_EQ(messages_of(read_file(log_in(temp_))).back(), "done");
}

TEST_F(SetupLogTest, AFileWhereTheFolderShouldBeSendsTheLogToTheTemporaryFolder) {
    std::filesystem::create_directories(local_ / L"QuarnGame" / L"logs");
    write_file(local_ / L"QuarnGame" / L"logs" / L"setup", "in the way");
    run_child("plain", local_);
    const auto msgs = messages_of(read_file(temp_ / L"setup.log"));
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[1], "log file   : " + path_text(temp_ / L"setup.log"));
}

// A LocalAppData the system names in a form the log cannot use as it stands is as none: the temporary
// folder is the base, never a look-alike folder read lossily nor a folder below the current one.
TEST_F(SetupLogTest, AnUnusableLocalAppDataMakesTheTemporaryFolderTheBase) {
    const std::wstring lone_surrogate = (local_ / L"bad").native() + L"\xD800";
    const std::filesystem::path look_alike = local_ / L"bad\xFFFD";
    const std::filesystem::path current = base_ / L"current";
    std::filesystem::create_directories(current);
    wchar_t saved[MAX_PATH];
    const DWORD saved_len = GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));
    struct Row {
        const char* name;
        std::filesystem::path value;
    };
    const Row rows[] = {{"unpaired surrogate", lone_surrogate}, {"relative", L"relative\\local"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(temp_ / L"QuarnGame");
        run_child("plain", r.value);
        const auto msgs = messages_of(read_file(log_in(temp_)));
        ASSERT_EQ(msgs.size(), 7u);
        EXPECT_EQ(msgs[1], "log file   : " + path_text(log_in(temp_)));
        EXPECT_EQ(msgs.back(), "done");
        EXPECT_FALSE(path_exists(look_alike));
        EXPECT_FALSE(path_exists(std::filesystem::path(lone_surrogate)));
        EXPECT_FALSE(path_exists(current / L"relative"));
    }
    SetCurrentDirectoryW(std::wstring(saved, saved_len).c_str());
}

TEST_F(SetupLogTest, ALogHeldOpenWithoutSharingMeansNoLogAndNoFailure) {
    std::filesystem::create_directories(log_in(local_).parent_path());
    write_file(log_in(local_), "previous run\n");
    HANDLE held = CreateFileW(log_in(local_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    run_child("plain", local_);
    CloseHandle(held);
    EXPECT_EQ(read_file(log_in(local_)), "previous run\n");
}

TEST_F(SetupLogTest, ManyThreadsAtOnceBreakNoLine) {
    run_child("threads", local_);
    const auto msgs = messages_of(read_file(log_in(local_)));
    ASSERT_EQ(msgs.size(), 5u + 16 * 300);
    const std::regex body(R"(thread \d+ line \d+ x{40})");
    for (std::size_t i = 5; i < msgs.size(); ++i) ASSERT_TRUE(std::regex_match(msgs[i], body)) << msgs[i];
}

// Each run keeps the one before as setup.previous.log; when that cannot be replaced, the run adds its
// lines to setup.log rather than empty it. A run that does not go on touches neither.
TEST_F(SetupLogTest, TheRunBeforeIsKeptAndNoRunsLogIsLost) {
    const std::filesystem::path log = log_in(local_);
    const std::filesystem::path previous = log.parent_path() / L"setup.previous.log";
    run_child("plain", local_);
    const std::string first = read_file(log);
    run_child("plain", local_);
    const std::string second = read_file(log);
    EXPECT_EQ(read_file(previous), first);
    EXPECT_EQ(messages_of(second).size(), 7u);

    // A viewer holds the previous log without letting it be deleted: this run follows the last one.
    HANDLE viewer = CreateFileW(previous.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    run_child("plain", local_);
    CloseHandle(viewer);
    EXPECT_EQ(read_file(previous), first);
    const std::string both = read_file(log);
    EXPECT_TRUE(starts_with(both, second));
    EXPECT_EQ(messages_of(both).size(), 14u);

    run_child("skipped", local_);
    run_child("skipped", local_);
    const auto skipped = messages_of(read_file(log.parent_path() / L"setup.skipped.log"));
    EXPECT_EQ(skipped, (std::vector<std::string>{"skipped", "skipped"}));
    EXPECT_EQ(read_file(log), both);
    EXPECT_EQ(read_file(previous), first);
}
