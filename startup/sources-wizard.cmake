# Prerequisite checks, help dialogs and wizard mode.
target_sources(quarn_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/help_dialog_text.cpp)
if(NOT WIN32)
  return()
endif()
target_sources(quarn_win PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/prerequisites.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wizard_mode.cpp)

# The exe's icon group, rendered from the logo artwork at build time.
find_program(QUARN_CONVERT convert PATHS /usr/bin NO_DEFAULT_PATH)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUARN_ICON_SOURCE ${CMAKE_SOURCE_DIR}/wizard/page/logo.png)
set(QUARN_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icon)
set(QUARN_ICON_FILE ${QUARN_ICON_DIR}/quarn-setup.ico)
add_custom_command(OUTPUT ${QUARN_ICON_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARN_ICON_DIR}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_icon.py
          --convert ${QUARN_CONVERT} --sizes 16,24,32,48,64,256 ${QUARN_ICON_SOURCE} ${QUARN_ICON_FILE}
  DEPENDS ${QUARN_ICON_SOURCE} ${CMAKE_SOURCE_DIR}/tools/make_icon.py
  COMMENT "Rendering the setup icon"
  VERBATIM)
add_custom_target(quarn_setup_icon DEPENDS ${QUARN_ICON_FILE})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/icon.rc PROPERTIES
  OBJECT_DEPENDS ${QUARN_ICON_FILE}
  INCLUDE_DIRECTORIES ${QUARN_ICON_DIR})
# The exe target is made after this file is read; the icon joins it once it exists.
cmake_language(DEFER CALL target_sources quarn_setup PRIVATE ${CMAKE_CURRENT_LIST_DIR}/icon.rc)
cmake_language(DEFER CALL add_dependencies quarn_setup quarn_setup_icon)
