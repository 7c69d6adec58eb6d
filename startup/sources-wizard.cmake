# Prerequisite checks, help dialogs and wizard mode.
target_sources(quarn_win PRIVATE ${CMAKE_CURRENT_LIST_DIR}/placeholder_wizard.cpp)
