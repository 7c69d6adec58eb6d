#pragma once
// The wizard's frameless glass window.
#include <windows.h>

#include <string>

#include "runtime/base/expected.h"
#include "runtime/base/handle.h"
#include "wizard/event_loop.h"

inline constexpr int WIZARD_WIDTH = 400;   // logical pixels
inline constexpr int WIZARD_HEIGHT = 330;  // logical pixels
inline constexpr wchar_t WIZARD_TITLE[] = L"QUARN GAME Setup";

// Owns the window; destroying it is the only way it goes away before the process ends.
struct WizardWindow {
    UniqueWindow handle;
    // What the system answered to the backdrop request: without the backdrop (Windows 8.1, Windows 10
    // and the first Windows 11) the window is plainly see-through behind the page.
    HRESULT backdrop_result = E_NOTIMPL;
    HWND get() const { return handle.get(); }
};

// Creates, styles, gives the icon to and centres the window, on the loop's thread, and only then shows
// it. Its close request goes to the loop; a change of the monitor's scale keeps its logical size.
// Error: the system's description.
Expected<WizardWindow> build_window(EventLoop& loop);

// The wizard window of another setup on this desktop (or the task dialog it shows without its page),
// restored if it was minimised and brought to the front. False when there is none.
bool bring_wizard_forward();

// Starts moving the window with the mouse, as if its caption had been pressed.
void start_window_drag(HWND hwnd);
