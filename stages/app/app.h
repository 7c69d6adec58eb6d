#pragma once
// The application stage's page jobs, each run on a worker thread of its own; they report through post
// and the setup log.
#include <optional>
#include <string>

#include "runtime/page/page_post.h"
#include "stages/app/app_run.h"

struct AppInstallResult {
    bool success = false;
    RunFailure failure;  // why it failed, in the log's words and the page's
    std::string folder;  // the folder as the folder rule took it; empty when it refused the text
};
// Runs the carried installer silently into the folder the text names, records the installation and tidies
// up after it; a run that fails leaves the folder and the uninstall entry as they were. The bar's lines go
// to `progress`.
AppInstallResult install_application(const std::string& folder, const PagePost& progress);
// The page job: the same, its outcome posted to the page. The folder the installer used, after a
// successful run.
std::optional<std::string> install_app(std::string folder, PagePost post);
// Whether the installer can use the folder the text names: "window.__folder(true,'')", or false with the
// reason for the page.
void run_folder_check(std::string folder, PagePost post);
// The version of the first sing-box in an absolute PATH folder that only administrators can change, empty
// when there is none.
void run_singbox_probe(PagePost post);
