#pragma once
// Starting a program as the signed-in user. The setup runs as an administrator (under over-the-shoulder
// elevation as another account), so a program it starts itself would run with that token; the desktop
// shell runs as the signed-in user and is asked to start it instead. The shell gives no process back.
// Without a shell nothing is started (start_route.h). COM, ole32 and the shell's DLLs are loaded here only,
// at the first call.
#include <optional>
#include <string>
#include <string_view>

// Asks the desktop shell to start the program (a full path) with its arguments, passed on verbatim, and
// logs the one line that says how it went; `what` names it in that line ("the application", "Explorer").
// True when the shell took it; false when there is no shell or it would not, and then nothing was started.
bool start_for_signed_in_user(const std::string& program, const std::string& raw_args, std::string_view what);

// The desktop folder of the user the desktop shell runs as; nothing without a shell or when it will not say.
std::optional<std::string> shell_user_desktop();
