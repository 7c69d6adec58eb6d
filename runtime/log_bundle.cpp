#include "runtime/log_bundle.h"

#include <windows.h>

#include <ctime>
#include <filesystem>
#include <vector>

#include "runtime/env.h"
#include "runtime/handle.h"
#include "runtime/os_error.h"
#include "runtime/payloads.h"
#include "runtime/process.h"
#include "runtime/setup_log.h"
#include "runtime/win_text.h"
#include "runtime/log_bundle_content.h"

namespace {

std::string bundle_name_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return log_bundle_file_name(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec);
}

// The whole file; the setup log is still open for writing, so every kind of sharing is allowed.
BundleSection read_section(const std::filesystem::path& path) {
    BundleSection section{path_text(path), true, {}};
    OwnedHandle file = own_file(CreateFileW(path.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {section.path, false, last_os_error_text()};
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return {section.path, false, last_os_error_text()};
        if (n == 0) break;
        section.bytes_or_error.append(buf, n);
    }
    return section;
}

std::vector<std::filesystem::path> msi_logs(const std::filesystem::path& folder) {
    std::vector<std::string> paths;
    WIN32_FIND_DATAW found{};
    const FindHandle find = own_find(FindFirstFileW((folder / L"*").c_str(), &found));
    if (!find) return {};
    do {
        const std::wstring_view name(found.cFileName);
        // A name that is not valid text would only come back as replacement characters.
        const std::string text = narrow(name);
        if (widen(text) != name) continue;
        if (is_msi_log_name(text)) paths.push_back(path_text(folder / name));
    } while (FindNextFileW(find.get(), &found));
    sort_bundle_paths(paths);
    std::vector<std::filesystem::path> out;
    for (const std::string& p : paths) out.push_back(path_from(p));
    return out;
}

bool is_folder(const std::filesystem::path& p) {
    const DWORD attrs = GetFileAttributesW(p.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::filesystem::path> destinations() {
    std::vector<std::filesystem::path> out;
    if (const auto profile = get_env("USERPROFILE")) {
        const std::filesystem::path home = path_from(*profile);
        for (const auto& desktop : {home / L"Desktop", home / L"OneDrive" / L"Desktop"})
            if (is_folder(desktop)) out.push_back(desktop);
    }
    out.push_back(log_folder());
    return out;
}

}  // namespace

Expected<std::string> write_log_bundle() {
    const std::string name = bundle_name_now();
    std::vector<BundleSection> sections{read_section(setup_log_path())};
    for (const auto& log : msi_logs(log_folder())) sections.push_back(read_section(log));
    const std::string content = assemble_log_bundle(sections);
    const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(content.data()), content.size());

    for (const auto& folder : destinations()) {
        const std::filesystem::path target = folder / path_from(name);
        if (write_bytes_to_file(bytes, target)) {
            const std::string saved = path_text(target);
            log_line("log bundle written: " + saved);
            return saved;
        }
    }
    return Expected<std::string>::failure("could not write the log file");
}

void run_log_bundle(PagePost post) {
    auto saved = write_log_bundle();
    if (!saved) {
        post("window.__logSaved(false,'" + escape_js(saved.error()) + "')");
        return;
    }
    // Explorer re-parses its own command line: the argument goes verbatim, with the path quoted.
    start_detached_raw_args(path_text(explorer_path()), "/select,\"" + *saved + "\"", 0);
    post("window.__logSaved(true,'" + escape_js(*saved) + "')");
}
