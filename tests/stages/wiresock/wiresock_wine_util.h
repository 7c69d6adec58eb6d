#pragma once
// Helpers of the WireSock Wine tests: the setup log read line by line, the page calls a job posts,
// uninstall entries, products as Windows Installer lists them, and the stand-in tools.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/environment/env.h"
#include "runtime/files/work_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/registry/registry.h"
#include "runtime/text/win_text.h"
#include "stages/wiresock/wiresock_rules.h"
#include "tests/harness/wine_test_util.h"
#include "tests/stages/wiresock/installer_records.h"
#include "wizard/event_proxy.h"

inline const bool kWiresockDesktopFirst = take_desktop_first();

inline constexpr const char* UNINSTALL_ROOT = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* UNINSTALL_ROOT_32 = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* CARRIED_PRODUCT_CODE = "{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}";

// The setup log's messages (timestamps cut off) written since the last call.
struct LogTail {
    std::size_t offset = 0;
    LogTail() {
        open_setup_log();
        offset = read_file(setup_log_path()).size();
    }
    std::vector<std::string> take() {
        const std::string all = read_file(setup_log_path());
        const std::string fresh = all.substr(offset);
        offset = all.size();
        return log_messages(fresh);
    }
};

// Every page call a job posts, with the time it was posted.
struct PageCalls {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::chrono::steady_clock::time_point>> times =
        std::make_shared<std::vector<std::chrono::steady_clock::time_point>>();
    EventProxy proxy = make_event_proxy([m = mutex, t = times] {
        std::lock_guard<std::mutex> lock(*m);
        t->push_back(std::chrono::steady_clock::now());
    });
    std::vector<std::string> scripts() {
        std::vector<std::string> out;
        for (auto& e : take_events(*proxy.queue)) {
            auto* s = std::get_if<wizard_event::Script>(&e);
            EXPECT_NE(s, nullptr) << "a job posts only script lines";
            if (s) out.push_back(s->text);
        }
        return out;
    }
    // Milliseconds between the last two posts.
    long long last_gap_ms() {
        std::lock_guard<std::mutex> lock(*mutex);
        if (times->size() < 2) return -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(times->back() - (*times)[times->size() - 2])
            .count();
    }
};

inline void set_dword(const RegKey& key, const char* name, DWORD v) {
    RegSetValueExW(key.get(), widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// An uninstall entry; a missing name or version is left out.
inline void register_product(HKEY hive, const std::string& root, const std::string& key,
                             std::optional<std::string> name, std::optional<std::string> version) {
    RegKey k = create_key(hive, root + "\\" + key);
    if (name) set_string(k, "DisplayName", *name);
    if (version) set_string(k, "DisplayVersion", *version);
}

inline void unregister_product(HKEY hive, const std::string& root, const std::string& key) {
    delete_tree(hive, root + "\\" + key);
    RegDeleteKeyW(hive, widen(root + "\\" + key).c_str());
}

// Where msiexec writes a run's log while it runs: the run's working folder.
inline std::filesystem::path working_log(const std::string& tag) {
    const auto folder = work_folder();
    return folder ? path_from(*folder) / widen("msi-" + tag + ".log") : std::filesystem::path();
}
// A product Windows Installer lists as installed for the machine (see installer_records.h).
inline void record_installer_product(const std::string& code, const std::string& name, const std::string& version,
                                     std::string_view maker = WIRESOCK_MAKER) {
    ASSERT_TRUE(installer_records::record_product(widen(code), widen(name), widen(maker), widen(version))) << code;
}
inline void erase_installer_product(const std::string& code) { installer_records::erase_product(widen(code)); }
inline const std::string STANDIN_CLIENT = narrow(installer_records::STANDIN_CLIENT_CODE);

// Stand-in tools: built beside the test as wiresock_standin_<tool>.exe.
inline std::filesystem::path standin_dir() {
    static const std::filesystem::path dir = [] {
        auto d = unique_temp_folder("wiresock-standins");
        set_machine_variable("QUARN_STANDIN_DIR", path_text(d));
        return d;
    }();
    return dir;
}

// Puts our stand-in where the product starts the tool from (the test's prefix is a throwaway copy).
inline bool install_standin(const std::string& tool) {
    standin_dir();
    return replace_system_tool(tool, test_program_folder() / widen("wiresock_standin_" + tool + ".exe"));
}

// One entry per start of the stand-in: its own path, then its arguments.
inline std::vector<std::vector<std::string>> standin_calls(const std::string& tool) {
    std::vector<std::vector<std::string>> calls;
    std::istringstream in(read_file(standin_dir() / widen(tool + "-calls.txt")));
    std::vector<std::string> current;
    for (std::string line; std::getline(in, line);) {
        if (line == "--") {
            calls.push_back(current);
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    return calls;
}

inline void clear_standin_calls(const std::string& tool) {
    std::filesystem::remove(standin_dir() / widen(tool + "-calls.txt"));
}

// The scripted stand-in msiexec over the prefix's own, with a fresh plan (see standin_tool.cpp).
inline void plan_msiexec(const std::string& plan) {
    ASSERT_TRUE(path_exists(system_tool_path("msiexec")));
    ASSERT_TRUE(install_standin("msiexec"));
    write_file(standin_dir() / L"msiexec-plan.txt", plan);
    std::filesystem::remove(standin_dir() / L"msiexec-count.txt");
    clear_standin_calls("msiexec");
}

inline std::string lower_ascii(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
