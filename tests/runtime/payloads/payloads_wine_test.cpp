// Writing the carried installers into the run's private working folder, and holding them there.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "runtime/environment/env.h"
#include "runtime/files/work_folder.h"
#include "runtime/payloads/payloads.h"
#include "runtime/processes/process.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "tests/harness/wine_test_util.h"

namespace {
std::string bytes_of(PayloadId id) {
    const auto b = payload_bytes(id);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::filesystem::path current_folder() {
    auto f = work_folder();
    EXPECT_TRUE(f.has_value()) << f.error();
    return f ? path_from(*f) : std::filesystem::path();
}

// The error code of opening the file with that access and every sharing (0: it opened).
DWORD open_error(const std::filesystem::path& p, DWORD access,
                 DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) {
    const HANDLE h = CreateFileW(p.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(h);
    return 0;
}

std::string sid_text(PSID sid) {
    LPWSTR s = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &s)) return "?";
    const std::string out = narrow(s);
    LocalFree(s);
    return out;
}

// The trustees of a descriptor's access entries, in order; every entry must allow full control to
// the folder and everything made in it.
std::vector<std::string> dacl_entries(PSECURITY_DESCRIPTOR sd) {
    std::vector<std::string> out;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !dacl) return out;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        std::string sid = sid_text(&ace->SidStart);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) sid += " (not an allow entry)";
        out.push_back(sid);
    }
    return out;
}

std::string join(const std::vector<std::string>& items, const char* sep) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : sep) + i;
    return out;
}

// A folder made as an earlier run made its own, with a file inside.
std::filesystem::path plant_folder(const std::filesystem::path& base, const std::string& name) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(WORK_FOLDER_SDDL, SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const auto dir = base / widen(name);
    EXPECT_TRUE(CreateDirectoryW(dir.c_str(), &sa)) << GetLastError();
    LocalFree(sd);
    write_file(dir / L"quarn-wpf.msi", "left behind");
    return dir;
}
}  // namespace

TEST(Payloads, EachIsWrittenWholeCheckedAndHeldInThePrivateFolder) {
    const auto folder = current_folder();
    for (PayloadId id : {PayloadId::AppInstaller, PayloadId::WireSockMsi, PayloadId::PacketFilterMsi}) {
        const std::string expected = bytes_of(id);
        ASSERT_GT(expected.size(), 1000u);
        auto file = write_payload(id);
        ASSERT_TRUE(file.has_value()) << file.error().text;
        EXPECT_EQ(path_from(file->path).parent_path(), folder);
        const std::string name = path_text(path_from(file->path).filename());
        if (id == PayloadId::WireSockMsi)
            EXPECT_TRUE(starts_with(name, "QuarnGame-wiresock-") && ends_with(name, ".msi")) << name;
        else
            EXPECT_EQ(name, payload_file_name(id, 0));
        EXPECT_EQ(read_file(file->path), expected);  // others may still read it
        // Nobody may change, rename or delete it while it is held.
        EXPECT_EQ(open_error(file->path, GENERIC_WRITE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(open_error(file->path, DELETE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(DeleteFileW(widen(file->path).c_str()));
        EXPECT_FALSE(MoveFileW(widen(file->path).c_str(), (folder / L"moved").c_str()));
        delete_working_file(*file);
        EXPECT_FALSE(path_exists(file->path));
    }
    // The carried files are what the build embedded: an NSIS installer and two MSI packages.
    EXPECT_EQ(bytes_of(PayloadId::AppInstaller).substr(0, 2), "MZ");
    EXPECT_EQ(bytes_of(PayloadId::WireSockMsi).substr(0, 4), "\xD0\xCF\x11\xE0");
    EXPECT_EQ(bytes_of(PayloadId::PacketFilterMsi).substr(0, 4), "\xD0\xCF\x11\xE0");
    for (PayloadId id : {PayloadId::AppInstaller, PayloadId::WireSockMsi, PayloadId::PacketFilterMsi})
        EXPECT_EQ(payload_build_digest(id).size(), 64u);

    // Each WireSock install stage run gets a new name.
    auto first = write_payload(PayloadId::WireSockMsi);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto second = write_payload(PayloadId::WireSockMsi);
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(first->path, second->path);
    delete_working_file(*first);
    delete_working_file(*second);
}

TEST(Payloads, TheFolderIsPrivateUnguessableAndCannotBeMovedAway) {
    const auto folder = current_folder();
    // Under the Windows folder's temporary folder (Wine has no SystemTemp), never the user's.
    EXPECT_TRUE(is_work_folder_name(path_text(folder.filename()))) << path_text(folder);
    EXPECT_EQ(to_lower_full(path_text(folder.parent_path())),
              to_lower_full(path_text(path_from(windows_folder()) / L"Temp")));
    EXPECT_NE(to_lower_full(path_text(folder.parent_path())),
              to_lower_full(path_text(path_from(temp_folder()).parent_path())));

    // The descriptor the folder is made with: owner Administrators, full control for Administrators and
    // SYSTEM only, protected from inheritance.
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(WORK_FOLDER_SDDL, SDDL_REVISION_1, &sd, nullptr));
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(sd, &owner, &defaulted));
    EXPECT_EQ(sid_text(owner), "S-1-5-32-544");
    EXPECT_EQ(dacl_entries(sd), (std::vector<std::string>{"S-1-5-32-544", "S-1-5-18"}));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    (void)present;
    LocalFree(sd);

    // Read back from the folder. Wine keeps no descriptor of its own: it turns the one given into the
    // folder's access bits and reads those back, owner and SYSTEM only. A folder made without it reads
    // back readable by everyone, so the difference is the descriptor's.
    const auto read_back = [](const std::filesystem::path& p) {
        PSECURITY_DESCRIPTOR got = nullptr;
        EXPECT_EQ(
            GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, nullptr, nullptr, &got),
            static_cast<DWORD>(ERROR_SUCCESS));
        auto entries = dacl_entries(got);
        LocalFree(got);
        return entries;
    };
    const auto folder_entries = read_back(folder);
    std::printf("working folder read back: [%s]\n", join(folder_entries, ", ").c_str());
    ASSERT_FALSE(folder_entries.empty());
    for (const char* outsider : {"S-1-1-0", "S-1-5-32-545", "S-1-5-11"})  // Everyone, Users, Authenticated Users
        EXPECT_EQ(std::count(folder_entries.begin(), folder_entries.end(), outsider), 0) << outsider;
    const auto plain = unique_temp_folder("quarn-plain");
    const auto plain_entries = read_back(plain);
    EXPECT_EQ(std::count(plain_entries.begin(), plain_entries.end(), "S-1-1-0"), 1);

    // Held without delete sharing: it cannot be renamed (and a link put in its place) while the run lasts.
    EXPECT_EQ(open_error(folder, DELETE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileW(folder.c_str(), (folder.parent_path() / L"quarn-moved").c_str()));
    EXPECT_TRUE(path_exists(folder));
}

TEST(Payloads, APlantedFileAtTheOldNameIsNeverUsed) {
    const auto planted = path_from(temp_folder()) / L"quarn-wpf.msi";
    write_file(planted, "planted by someone else");
    auto file = write_payload(PayloadId::PacketFilterMsi);
    ASSERT_TRUE(file.has_value()) << file.error().text;
    EXPECT_NE(file->path, planted);
    EXPECT_EQ(read_file(file->path), bytes_of(PayloadId::PacketFilterMsi));
    delete_working_file(*file);
    EXPECT_EQ(read_file(planted), "planted by someone else");
    DeleteFileW(planted.c_str());
}

TEST(Payloads, TheFolderGoesAtTheEndAndLeftoversOfEarlierRunsWhenFound) {
    const auto old_folder = current_folder();
    auto kept = write_payload(PayloadId::PacketFilterMsi);  // still held when the run ends
    ASSERT_TRUE(kept.has_value());
    write_file(old_folder / L"QuarnGame-inner-setup.exe", "not held");
    end_work_folder();
    EXPECT_FALSE(path_exists(old_folder / L"QuarnGame-inner-setup.exe"));
    EXPECT_TRUE(path_exists(kept->path));  // a held file stays, and with it the folder
    kept->held.reset();                    // as if the process had ended

    const auto base = path_from(windows_folder()) / L"Temp";
    const auto left = plant_folder(base, "QuarnGame-work-0123456789abcdef0123456789abcdef");
    const auto live = plant_folder(base, "QuarnGame-work-00000000000000000000000000000000");
    const auto other_name = plant_folder(base, "QuarnGame-work-old");
    // Held as a live run holds its folder: that run is still using it.
    const HANDLE held = CreateFileW(live.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const auto fresh = current_folder();
    EXPECT_NE(fresh, old_folder);
    EXPECT_FALSE(path_exists(old_folder));  // left by the "earlier run" above
    EXPECT_FALSE(path_exists(left));
    EXPECT_TRUE(path_exists(live / L"quarn-wpf.msi"));
    EXPECT_TRUE(path_exists(other_name / L"quarn-wpf.msi"));  // not a working folder's name
    CloseHandle(held);
    std::filesystem::remove_all(live);
    std::filesystem::remove_all(other_name);

    end_work_folder();
    EXPECT_FALSE(path_exists(fresh));
}

// Only what a leftover folder holds goes, never anything its entries lead to: a hard link planted in one to
// a read-only file elsewhere leaves that file read-only (a deletion that cleared the attribute first would
// clear it on the file both names share).
TEST(Payloads, ALeftoverFolderNeverChangesWhatItsEntriesLeadTo) {
    end_work_folder();
    const auto outside = unique_temp_folder("leftover-outside") / L"precious.txt";
    write_file(outside, "someone else's");
    ASSERT_TRUE(SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_READONLY));
    const auto left =
        plant_folder(path_from(windows_folder()) / L"Temp", "QuarnGame-work-fedcba9876543210fedcba9876543210");
    ASSERT_TRUE(CreateHardLinkW((left / L"QuarnGame-inner-setup.exe").c_str(), outside.c_str(), nullptr));

    const auto fresh = current_folder();  // leftovers are removed first

    EXPECT_EQ(GetFileAttributesW(outside.c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(read_file(outside), "someone else's");
    EXPECT_FALSE(path_exists(left / L"quarn-wpf.msi"));  // what was only the leftover's went
    SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ec;
    std::filesystem::remove_all(left, ec);
    end_work_folder();
}

TEST(Payloads, HeldFilesCanBeStartedAndInstalled) {
    auto setup = write_payload(PayloadId::AppInstaller);
    ASSERT_TRUE(setup.has_value()) << setup.error().text;
    const std::string exe = path_text(setup->path);
    auto child = spawn_raw(exe, "\"" + exe + "\" /S /D=C:\\held-install", 0);
    ASSERT_TRUE(child.has_value()) << child.error();
    // While it runs, the file still cannot be changed or deleted.
    EXPECT_EQ(open_error(setup->path, GENERIC_WRITE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(open_error(setup->path, DELETE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    const RunResult ended = wait_within(*child, std::chrono::minutes(5));
    ASSERT_TRUE(ended.exit_code.has_value()) << ended.error;
    EXPECT_EQ(*ended.exit_code, 0);
    EXPECT_TRUE(path_exists(L"C:\\held-install\\QUARN GAME.exe"));
    delete_working_file(*setup);
}

TEST(PayloadNames, Table) {
    EXPECT_EQ(payload_file_name(PayloadId::WireSockMsi, 0), "QuarnGame-wiresock-0.msi");
    EXPECT_EQ(payload_file_name(PayloadId::WireSockMsi, 1765987654321ull), "QuarnGame-wiresock-1765987654321.msi");
}

// The user's temporary folder is theirs to change (their TEMP and TMP come from their own settings): with
// the machine's temporary folders unusable there is no working folder, rather than one in the user's.
TEST(Payloads, TheWorkingFolderIsNeverMadeInTheUsersTemporaryFolder) {
    end_work_folder();
    const auto users = unique_temp_folder("quarn-user-temp");
    {
        NoWorkingFolderPossible blocked;
        for (const wchar_t* v : {L"TMP", L"TEMP"}) SetEnvironmentVariableW(v, users.c_str());
        const auto made = work_folder();
        EXPECT_FALSE(made.has_value()) << *made;
        EXPECT_TRUE(std::filesystem::is_empty(users));
        for (const auto& base : work_folder_bases())
            EXPECT_FALSE(starts_with(to_lower_full(base), to_lower_full(path_text(users)))) << base;
        end_work_folder();
    }
    std::filesystem::remove_all(users);
}
