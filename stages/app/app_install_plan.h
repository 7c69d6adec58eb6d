#pragma once
// The application stage without the machine: the installer's command line, the bar's progress rule
// and the page calls of its endings.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr float APP_PROGRESS_START = 4.0f;
inline constexpr float APP_PROGRESS_STEP = 2.5f;
inline constexpr float APP_PROGRESS_CEILING = 92.0f;
inline constexpr std::chrono::milliseconds APP_POLL_INTERVAL{160};
// The installer's run is bounded: at the limit the installer and everything it started are ended, and
// the run has failed. The test build may shorten it under this name.
inline constexpr std::chrono::minutes APP_INSTALLER_LIMIT{30};
inline constexpr std::string_view APP_INSTALLER_LIMIT_NAME = "INSTALLER_LIMIT_MS";
// Names that show the application is already in the folder: then the install is not a first one.
inline constexpr const char* APP_EXE_NAMES[] = {"QUARN GAME.exe", "QuarnGame.exe"};
inline constexpr const char* APP_STATUS_SCRIPT = "window.__status('Installing files\u2026')";
inline constexpr const char* APP_FINISH_SCRIPT = "window.__phase('finish')";
inline constexpr const char* APP_UNPACK_ERROR_TEXT = "Could not unpack the installer.";
inline constexpr const char* APP_TIMEOUT_ERROR_TEXT = "The installer did not finish within 30 minutes and was stopped.";

// The quoted installer path, /S, and /D= with the folder verbatim as the last item: the installer
// takes everything after /D= as the folder, spaces included, so it must not be quoted.
std::string app_installer_command_line(std::string_view installer_path, std::string_view folder);

// The kept uninstaller's copy run silently in place of the installation: the quoted copy, /S, and _?= with
// the folder (no trailing backslash) verbatim as the last item. _?= keeps an NSIS uninstaller from copying
// itself away and returning at once: its end is its work's end, and it works on that folder.
std::string app_uninstaller_command_line(std::string_view uninstaller_path, std::string_view folder);

// One poll's step, in single precision, never past the ceiling.
float next_app_progress(float progress);
// "window.__progress(<whole number>)", the fraction dropped.
std::string app_progress_script(float progress);
// The whole numbers posted by the first `polls` polls of a still running installer.
std::vector<int> app_progress_values(std::size_t polls);

// "window.__phase('error','<text>')" with the text escaped for the page.
std::string app_error_script(std::string_view text);
// "window.__folder(true|false,'<text>')", the text escaped for the page.
std::string folder_check_script(bool ok, std::string_view text);
// "Installer exited with code <n>."
std::string app_exit_code_text(std::int32_t code);
