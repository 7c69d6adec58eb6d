#pragma once
// Constants shared across the setup.
inline constexpr const char* APP_VERSION = "3.3.3";
inline constexpr const char* DEFAULT_INSTALL_DIR = "C:\\Program Files\\QUARN GAME";
inline constexpr const char* APP_EXE_NAME = "QUARN GAME.exe";
inline constexpr const char* APP_FOLDER_NAME = "QUARN GAME";
inline constexpr const char* WIZARD_URL = "quarn://localhost/index.html";
