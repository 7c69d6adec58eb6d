#pragma once
// The environment block a child program is started with (UTF-16, each entry and the block ended by a
// zero): the machine's own variables with the system folders as its search path and the run's working
// folder as TEMP and TMP (child_environment.h), never the signed-in user's. Every child ends with the run.
// What a child gets in place of what could not be had is logged under the tool's name.
#include <string>

std::wstring child_environment_block(const std::string& name);
