#pragma once
// Where the setup may load DLLs from. It runs elevated, usually from a Downloads folder that anyone
// could have dropped a DLL into, so nothing is ever taken from the program's own folder.

// Restricts the process's DLL search to the system folder, plus folders added on purpose with
// AddDllDirectory (the WebView2 runtime's own, under Program Files). The first thing main does.
bool restrict_dll_search();
