# Entry point, mode choice, installation record, legacy clean-up and the silent update.
# The rules are portable (tested natively too); the rest talks to Windows.
target_sources(quarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_rules.cpp)
if(WIN32)
  target_sources(quarn_win PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/dll_search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/install_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/legacy_cleanup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../stages/app/silent_update.cpp)
endif()
