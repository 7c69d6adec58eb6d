#pragma once
// Lines for a person at a console, from a program that has no console of its own (the setup is a
// windowed program): its inherited standard output when that is a pipe or a file, else the console of
// the program that started it, else nowhere.
#include <string_view>

// Chooses where the lines go; once, before the first line. Attaching to the parent's console is the
// only thing done when standard output is not a pipe or a file.
void open_console_output();
// Whether the lines go anywhere (after open_console_output).
bool console_output_open();
// One line (UTF-8), ended with CR LF; nothing when there is nowhere to write it. Never fails its caller.
void console_line(std::string_view line);
