#pragma once
// The setup log (with the run before's and the lines of runs that did not go on, when there are any) and
// every MSI log gathered into one text file, on the desktop when there is one.
#include <string>

#include "runtime/base/expected.h"
#include "runtime/page/page_post.h"

// The saved file's full path, or "could not write the log file".
Expected<std::string> write_log_bundle();
// The page job: writes the bundle, shows it in Explorer and tells the page where it is.
void run_log_bundle(PagePost post);
