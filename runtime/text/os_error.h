#pragma once
// Error texts of system errors: the system's message followed by " (os error <code>)".
#include <windows.h>

#include <string>

std::string os_error_text(DWORD code);
std::string last_os_error_text();
// The error text of a failed COM call: the system's message and the code in hexadecimal, "... (0x80070005)".
std::string hresult_text(HRESULT hr);
