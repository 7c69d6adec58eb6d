# Entry point, mode choice, installation record, legacy clean-up and the silent update.
target_sources(quarn_win PRIVATE ${CMAKE_CURRENT_LIST_DIR}/placeholder_record.cpp)
