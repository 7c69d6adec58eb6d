#pragma once
// Window placement arithmetic, kept free of Windows so it can be checked as a table.

struct WindowPosition {
    int x = 0;
    int y = 0;
    friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};

// Top-left corner that centres a window on a monitor whose top-left is the screen origin. A window
// larger than the monitor in one direction sits at 0 in that direction; halves drop the remainder.
WindowPosition centred_position(int monitor_width, int monitor_height, int window_width, int window_height);

// Logical pixels at 96 DPI to physical pixels at the given DPI, rounded to nearest.
int scale_for_dpi(int logical, unsigned dpi);
