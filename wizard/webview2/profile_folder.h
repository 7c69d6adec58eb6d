#pragma once
// The web view's profile (the runtime's user-data folder). The elevated browser writes there by path, so it
// lies where no ordinary user can reach: a folder of its own inside the run's private working folder,
// made with the setup's own access list, held for the run, and removed with everything in it when the
// setup ends (end_webview_profile, wizard/webview.h). Nothing of it outlives the run, so nothing in it
// was left by anyone else.
#include <string>

#include "runtime/base/expected.h"

inline constexpr char WEBVIEW_PROFILE_FOLDER_NAME[] = "webview2-profile";

// The folder, made and held on first use. Error: why there is none; the web view is then not built, since
// the runtime's own default (beside the setup, usually in the user's downloads) is the user's to change.
Expected<std::string> webview_profile_folder();
