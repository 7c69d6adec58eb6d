#pragma once
// The update the application asks for by starting the setup with --update: no window, the carried
// application installer run into folder, then the application started again.
#include <cstdint>
#include <string>

// Waits (bounded) for a running application to close, installs into the folder the text names, tidies up
// after a success and starts the application after every installer outcome; a run that fails leaves the
// folder and the uninstall entry as they were. Nothing is started from a folder that cannot be used. Logs
// its steps; never fails its caller.
void run_silent_update(const std::string& folder);
// Gives a running application time to close by itself (the bound below); it is never ended by force.
void wait_for_app_to_close();

// Starts the application in a folder the folder rule accepted, by the full path of its exe, as the
// signed-in user (after the update, on Finish with the folder the install job used, and for --launch): the
// desktop shell is asked to. Not waited for; false when nothing was started (no shell, or it would not; the
// log says which), and the user is then to start it from the Start menu or the desktop.
bool start_application(const std::string& folder);

// How long the update waits for a running application (any process of its image name): looks, each
// followed while one runs by a pause that its end cuts short.
inline constexpr int SILENT_UPDATE_WAIT_PASSES = 40;
inline constexpr std::uint32_t SILENT_UPDATE_WAIT_PAUSE_MS = 500;
