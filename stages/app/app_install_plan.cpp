#include "stages/app/app_install_plan.h"

#include <algorithm>

#include "runtime/page/page_post.h"

std::string app_installer_command_line(std::string_view installer_path, std::string_view folder) {
    std::string line = "\"";
    line += installer_path;
    line += "\" /S /D=";
    line += folder;
    return line;
}

std::string app_uninstaller_command_line(std::string_view uninstaller_path, std::string_view folder) {
    while (folder.size() > 3 && folder.back() == '\\') folder.remove_suffix(1);
    return "\"" + std::string(uninstaller_path) + "\" /S _?=" + std::string(folder);
}

float next_app_progress(float progress) { return std::min(progress + APP_PROGRESS_STEP, APP_PROGRESS_CEILING); }

std::string app_progress_script(float progress) {
    return "window.__progress(" + std::to_string(static_cast<int>(progress)) + ")";
}

std::vector<int> app_progress_values(std::size_t polls) {
    std::vector<int> values;
    float progress = APP_PROGRESS_START;
    for (std::size_t i = 0; i < polls; ++i) {
        progress = next_app_progress(progress);
        values.push_back(static_cast<int>(progress));
    }
    return values;
}

std::string app_error_script(std::string_view text) { return "window.__phase('error','" + escape_js(text) + "')"; }

std::string folder_check_script(bool ok, std::string_view text) {
    return std::string("window.__folder(") + (ok ? "true" : "false") + ",'" + escape_js(text) + "')";
}

std::string app_exit_code_text(std::int32_t code) { return "Installer exited with code " + std::to_string(code) + "."; }

