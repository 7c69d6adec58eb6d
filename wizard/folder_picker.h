#pragma once
// The system's folder picker, modal on the calling thread, with no owner window.
#include <optional>
#include <string>

inline constexpr wchar_t FOLDER_PICKER_TITLE[] = L"Choose install folder";

// The chosen folder as UTF-8, or nothing when the user cancels or the picker cannot be shown.
std::optional<std::string> pick_folder(const std::string& start_folder);
