#pragma once
// The one helper library of the tests that run under Wine: files and folders, lines of text and
// setup-log messages, registry keys, system tools replaced by stand-ins, and running processes.
#include <windows.h>
#include <exdisp.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include "tests/harness/test_env.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/base/handle.h"
#include "runtime/environment/env.h"
#include "runtime/log/setup_log.h"
#include "runtime/registry/registry.h"
#include "runtime/security/access_check.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"

// Paths as the tests hold them; the setup itself passes paths as UTF-8 text.
inline std::string path_text(const std::filesystem::path& p) { return narrow(p.native()); }
inline std::filesystem::path path_from(std::string_view utf8) { return std::filesystem::path(widen(utf8)); }
inline bool path_exists(const std::filesystem::path& p) { return path_exists(std::string_view(path_text(p))); }
inline bool path_exists(const std::string& p) { return path_exists(std::string_view(p)); }
inline bool path_exists(const char* p) { return path_exists(std::string_view(p)); }

// The folder of the running test program (helper programs are built beside it).
inline std::filesystem::path test_program_folder() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return std::filesystem::path(std::wstring(buf, n)).parent_path();
}

// A new empty folder under the temporary folder.
inline std::filesystem::path unique_temp_folder(const std::string& stem) {
    wchar_t tmp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, tmp);
    static int counter = 0;
    const auto p = std::filesystem::path(tmp) /
                   widen(stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

// Windows runs its shell before any setup starts. Wine starts its desktop process on first use, from the
// first program that needs it and inside that program's job: an installer's, when the setup runs one before
// anything has used the desktop. A test program that runs installers takes the desktop first, so Wine's
// desktop runs outside them as Windows' does.
class DesktopFirst : public ::testing::Environment {
public:
    void SetUp() override { GetDesktopWindow(); }
};
// Registers it once, however many helpers of a test program ask.
inline bool take_desktop_first() {
    static const bool taken = ::testing::AddGlobalTestEnvironment(new DesktopFirst) != nullptr;
    return taken;
}

// A known folder as the system reports it, which is what the setup reads (runtime/environment/outside.h); empty when
// the system names none.
inline std::filesystem::path known_folder_path(const KNOWNFOLDERID& id) {
    PWSTR raw = nullptr;
    std::filesystem::path out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw)) && raw) out = raw;
    CoTaskMemFree(raw);
    return out;
}

// Whether the test runs in a prefix of its own (FRESH), whose registry it may change for every program.
inline bool in_own_prefix() {
    const auto mine = get_env("QUARN_TEST_PREFIX_UNIX");
    const auto build = get_env("QUARN_WINE_PREFIX");
    return mine && build && *mine != *build;
}

inline constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Points a known folder elsewhere, as Windows redirects one: its value under ...\Explorer\User Shell Folders
// ("Local AppData", "Desktop", "Programs" under HKCU for the account's folders; "Common Desktop" under HKLM
// for the machine's), which Wine's SHGetKnownFolderPath reads on every call, in this process and in every
// program it starts. An empty folder leaves the value empty: the system then names no folder. The setup
// never takes these places from the environment, so this is how a test gives it folders of its own. The
// registry is the whole prefix's: only a test in a prefix of its own may.
inline void redirect_shell_folder(HKEY root, const wchar_t* value, const std::wstring& folder) {
    ASSERT_TRUE(in_own_prefix()) << "known folders are redirected only in a prefix of the test's own (FRESH)";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, widen(kShellFolders).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, value, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The same for a scope, putting back the value that was there.
class ShellFolderScope {
public:
    ShellFolderScope(HKEY root, const wchar_t* value, const std::wstring& folder) : root_(root), value_(value) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, widen(kShellFolders).c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            DWORD size = 0;
            if (RegQueryValueExW(key, value, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
                old_.emplace(size / sizeof(wchar_t) + 1, L'\0');
                RegQueryValueExW(key, value, nullptr, &type_, reinterpret_cast<BYTE*>(old_->data()), &size);
                old_->resize(wcsnlen(old_->c_str(), old_->size()));
            }
            RegCloseKey(key);
        }
        redirect_shell_folder(root, value, folder);
    }
    ~ShellFolderScope() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root_, widen(kShellFolders).c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        if (old_)
            RegSetValueExW(key, value_.c_str(), 0, type_, reinterpret_cast<const BYTE*>(old_->c_str()),
                           static_cast<DWORD>((old_->size() + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(key, value_.c_str());
        RegCloseKey(key);
    }
    ShellFolderScope(const ShellFolderScope&) = delete;
    ShellFolderScope& operator=(const ShellFolderScope&) = delete;

private:
    HKEY root_;
    std::wstring value_;
    DWORD type_ = REG_EXPAND_SZ;
    std::optional<std::wstring> old_;
};

// Makes drive `letter` a drive of the given kind in this prefix, as winecfg does: Wine's mount manager
// takes a Unix folder and the drive type Windows programs are to see.
inline bool define_wine_drive(wchar_t letter, UINT type, const std::string& unix_folder) {
#pragma pack(push, 8)
    struct UnixDrive {
        ULONG size, type, fs_type;
        DWORD serial;
        ULONGLONG unix_dev;
        WCHAR letter;
        USHORT mount_point_offset, device_offset, label_offset;
    };
#pragma pack(pop)
    std::string buffer(sizeof(UnixDrive), '\0');
    buffer += unix_folder;
    buffer.push_back('\0');
    auto* drive = reinterpret_cast<UnixDrive*>(buffer.data());
    drive->size = static_cast<ULONG>(buffer.size());
    drive->type = type;
    drive->letter = letter;
    drive->mount_point_offset = sizeof(UnixDrive);
    const OwnedHandle manager = own_file(CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                                     nullptr));
    const DWORD define = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
    return manager && DeviceIoControl(manager.get(), define, buffer.data(), drive->size, nullptr, 0, nullptr, nullptr) &&
           GetDriveTypeW((std::wstring(1, letter) + L":\\").c_str()) == type;
}

// Gives the test program a setup log of its own, in a private folder: the account's LocalAppData known
// folder points there for the whole run (FRESH tests only): ::testing::AddGlobalTestEnvironment(new
// PrivateSetupLog("stem")).
class PrivateSetupLog : public ::testing::Environment {
public:
    explicit PrivateSetupLog(std::string stem) : stem_(std::move(stem)) {}
    void SetUp() override {
        redirect_shell_folder(HKEY_CURRENT_USER, L"Local AppData", unique_temp_folder(stem_).native());
        open_setup_log();
    }

private:
    std::string stem_;
};

// Wine's desktop (the explorer /desktop process) answers the shell's calls as Windows' desktop shell does,
// but it ends a few seconds after the last program using it lets go. A test that expects the shell's route
// takes the desktop for its whole run and waits until it answers, before the first test and again before
// each one (on a loaded machine Wine's desktop has been seen gone mid-run, and is started again on asking):
// ::testing::AddGlobalTestEnvironment(new WineDesktopShell).
inline bool desktop_shell_answers() {
    GetDesktopWindow();
    for (int i = 0; i < 300; ++i) {
        IShellWindows* windows = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                       reinterpret_cast<void**>(&windows)))) {
            windows->Release();
            return true;
        }
        Sleep(100);
    }
    return false;
}

class WineDesktopShell : public DesktopFirst {
public:
    void SetUp() override {
        DesktopFirst::SetUp();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (!desktop_shell_answers()) ADD_FAILURE() << "Wine's desktop shell does not answer";
        ::testing::UnitTest::GetInstance()->listeners().Append(new EachTest);
    }

private:
    struct EachTest : ::testing::EmptyTestEventListener {
        void OnTestStart(const ::testing::TestInfo&) override {
            if (!desktop_shell_answers()) ADD_FAILURE() << "Wine's desktop shell does not answer";
        }
    };
};

// The Windows folder's temporary folder, where the setup makes its working folders under Wine (which
// has no SystemTemp).
inline std::filesystem::path system_temp_folder() {
    wchar_t buf[MAX_PATH + 1];
    const UINT n = GetSystemWindowsDirectoryW(buf, MAX_PATH + 1);
    return std::filesystem::path(std::wstring(buf, n)) / L"Temp";
}

// The working folders there that a run left (names as the setup makes them).
inline std::vector<std::filesystem::path> working_folders_left() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(system_temp_folder(), ec))
        if (e.path().filename().wstring().starts_with(L"QuarnGame-work-")) out.push_back(e.path());
    return out;
}

// No working folder can be made while it lives: the Windows folder's Temp is a plain file for the
// while, and TMP and TEMP name a folder that does not exist.
class NoWorkingFolderPossible {
public:
    NoWorkingFolderPossible() : temp_(system_temp_folder()), away_(temp_.wstring() + L"-away") {
        MoveFileW(temp_.c_str(), away_.c_str());
        CloseHandle(CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        for (const wchar_t* v : {L"TMP", L"TEMP"}) {
            wchar_t buf[MAX_PATH + 1];
            const DWORD n = GetEnvironmentVariableW(v, buf, MAX_PATH + 1);
            saved_.push_back(std::wstring(buf, n <= MAX_PATH ? n : 0));
            SetEnvironmentVariableW(v, L"C:\\no-such-temp");
        }
    }
    ~NoWorkingFolderPossible() {
        DeleteFileW(temp_.c_str());
        MoveFileW(away_.c_str(), temp_.c_str());
        SetEnvironmentVariableW(L"TMP", saved_[0].c_str());
        SetEnvironmentVariableW(L"TEMP", saved_[1].c_str());
    }
    NoWorkingFolderPossible(const NoWorkingFolderPossible&) = delete;
    NoWorkingFolderPossible& operator=(const NoWorkingFolderPossible&) = delete;

private:
    std::filesystem::path temp_, away_;
    std::vector<std::wstring> saved_;
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Writes the file, making its folder first when needed.
inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// The width in pixels of an icon's image (0 for no icon).
inline int icon_width(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP bm{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return bm.bmWidth;
}

// Lines of a text file, without their line feeds (and a carriage return before one).
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        pos = end + 1;
    }
    return out;
}

inline bool has_line(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline std::vector<std::string> lines_starting(const std::vector<std::string>& lines, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (starts_with(l, prefix)) out.push_back(l);
    return out;
}

// The messages of setup-log text, line by line: each line's "[time stamp] " cut off.
inline std::vector<std::string> log_messages(const std::string& text) {
    std::vector<std::string> out;
    for (std::string& line : split_lines(text)) {
        const auto end = line.find("] ");
        out.push_back(!line.empty() && line[0] == '[' && end != std::string::npos ? line.substr(end + 2)
                                                                                  : std::move(line));
    }
    return out;
}

// Creates (or opens) the key with full access; view KEY_WOW64_32KEY writes the 32-bit view. A key that
// cannot be made fails the test.
inline RegKey create_key(HKEY root, const std::string& path, REGSAM view = 0) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, widen(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &k, nullptr),
              ERROR_SUCCESS)
        << path;
    return RegKey(k);
}

// The dialog fonts of this prefix: Wine's own draw boxes for Persian under an English locale (the message
// font for the texts; the fonts the buttons and command links take, replaced, for theirs).
inline void use_a_message_font_with_persian() {
    const RegKey replacements = create_key(HKEY_CURRENT_USER, "Software\\Wine\\Fonts\\Replacements");
    for (const wchar_t* face : {L"Tahoma", L"MS Shell Dlg", L"MS Shell Dlg 2", L"Segoe UI", L"Microsoft Sans Serif"})
        RegSetValueExW(replacements.get(), face, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"DejaVu Sans"),
                       sizeof L"DejaVu Sans");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    LOGFONTW font = metrics.lfMessageFont;
    wcscpy_s(font.lfFaceName, L"DejaVu Sans");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop\\WindowMetrics", 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"MessageFont", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&font), sizeof font);
    RegCloseKey(key);
}

inline bool key_exists(HKEY root, const std::string& path) { return open_key(root, path, KEY_READ).has_value(); }

// The machine's own environment (the system's Session Manager key), the only variables the setup passes
// on to the programs it starts: a test that steers a stand-in through a variable sets it here, since
// what the test process (or a user) sets in its own environment never reaches them. For the scope; what
// was there before is put back.
class MachineVariable {
public:
    static constexpr const char* KEY = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    MachineVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (auto key = open_key(HKEY_LOCAL_MACHINE, KEY, KEY_READ))
            if (auto old = read_string(*key, name_)) old_ = std::move(*old);
        set(value);
    }
    ~MachineVariable() { set(old_); }
    MachineVariable(const MachineVariable&) = delete;
    MachineVariable& operator=(const MachineVariable&) = delete;
    void set(const std::optional<std::string>& value) const {
        const RegKey key = create_key(HKEY_LOCAL_MACHINE, KEY);
        if (value)
            EXPECT_EQ(set_string(key, name_, *value), ERROR_SUCCESS) << name_;
        else
            delete_value(key, name_);
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};
// The same for the rest of the test program, in a throwaway prefix (FRESH).
inline void set_machine_variable(const std::string& name, const std::string& value) {
    EXPECT_EQ(set_string(create_key(HKEY_LOCAL_MACHINE, MachineVariable::KEY), name, value), ERROR_SUCCESS) << name;
}

// The entries of an environment as a child printed them ("NAME=value" lines after its "cwd=" line),
// by name in upper case, and its current folder under "cwd".
inline std::map<std::string, std::string> world_of(const std::string& printed) {
    std::map<std::string, std::string> out;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t eq = line.find('=', 1);
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        if (name != "cwd")
            for (char& c : name) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        out.emplace(std::move(name), line.substr(eq + 1));
    }
    return out;
}

// Puts a stand-in of ours over the system's tool in this test's own prefix (the test runs with
// <tool>.exe=n in WINEDLLOVERRIDES, so Wine runs the copied file instead of its builtin).
[[nodiscard]] inline bool replace_system_tool(const std::string& tool, const std::filesystem::path& standin) {
    const auto target = tool == "explorer" ? explorer_path() : system_tool_path(tool);
    return CopyFileW(standin.c_str(), widen(target).c_str(), FALSE) != 0;
}

// How many running processes have this image name (compared without regard to case).
inline int processes_named(const wchar_t* image) {
    int n = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
        if (lstrcmpiW(pe.szExeFile, image) == 0) ++n;
    CloseHandle(snap);
    return n;
}

// The owner and access list of a file or folder, as the setup reads them (a link is followed).
inline Expected<AccessFacts> access_facts_at(const std::filesystem::path& p) {
    const OwnedHandle h =
        own_file(CreateFileW(p.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return Expected<AccessFacts>::failure("cannot open " + path_text(p));
    return access_facts(h.get());
}

// Explorer windows the shell opens (to show a saved log) stay open and keep a prefix alive: one made after
// this was taken is ended. Wine's desktop is an Explorer too, and stays.
class ExplorerWindows {
public:
    ExplorerWindows() : before_(pids()) {}
    // Waits for an Explorer that was not there before, and ends it. False when none came.
    bool end_the_new_one() const {
        for (int i = 0; i < 200; ++i) {
            for (DWORD pid : pids()) {
                if (std::find(before_.begin(), before_.end(), pid) != before_.end()) continue;
                HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
                if (!p) continue;
                TerminateProcess(p, 0);
                WaitForSingleObject(p, 5000);
                CloseHandle(p);
                return true;
            }
            Sleep(100);
        }
        return false;
    }

private:
    static std::vector<DWORD> pids() {
        std::vector<DWORD> out;
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snap == INVALID_HANDLE_VALUE) return out;
        PROCESSENTRY32W pe{};
        pe.dwSize = sizeof pe;
        for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
            if (lstrcmpiW(pe.szExeFile, L"explorer.exe") == 0) out.push_back(pe.th32ProcessID);
        CloseHandle(snap);
        return out;
    }
    std::vector<DWORD> before_;
};
