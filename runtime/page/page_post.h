#pragma once
// How a page job's calls leave it: one line of page script per call, in order. Whoever starts the job
// gives the sink; a job neither knows nor cares what runs the lines, and a line posted after the page
// has gone is dropped there.
#include <functional>
#include <string>
#include <string_view>

using PagePost = std::function<void(std::string script)>;

// Makes text safe between single quotes in a script line: backslash, quote and line feed escaped,
// carriage returns dropped; a zero byte, U+2028, U+2029, "</" and "<!" escaped as well.
std::string escape_js(std::string_view text);
