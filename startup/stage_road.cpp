#include "startup/stage_road.h"

#include <initializer_list>
#include <string_view>

#include "runtime/base/constants.h"
#include "runtime/environment/env.h"
#include "runtime/text/text.h"
#include "stages/app/app.h"
#include "stages/driver/packet_filter.h"
#include "stages/wiresock/wiresock.h"
#include "startup/install_rules.h"
#include "startup/installed_products.h"

namespace {

constexpr std::string_view WIRESOCK = "WireSock VPN Client: ";
constexpr std::string_view DRIVER = "Windows Packet Filter driver: ";
constexpr std::string_view APP = "QUARN GAME: ";

void tell(const RoadRun& run, std::initializer_list<std::string_view> parts) {
    if (run.watch.tell) run.watch.tell(concat(parts));
}

void step(const RoadRun& run, RoadStep s) {
    if (run.watch.step) run.watch.step(s);
}

bool go_on(const RoadRun& run) { return !run.watch.go_on || run.watch.go_on(); }

const PagePost& progress(const RoadRun& run) {
    static const PagePost nowhere = [](std::string) {};
    return run.watch.progress ? run.watch.progress : nowhere;
}

void add(RoadRun& run, const std::vector<RunResult>& runs) { run.msi_runs.insert(run.msi_runs.end(), runs.begin(), runs.end()); }

StageEnd stopped() { return {StageEnd::Kind::Stopped, std::nullopt, {}}; }

}  // namespace

StageEnd wiresock_road(RoadRun& run) {
    step(run, RoadStep::CheckingWireSock);
    const bool under_wine = running_under_wine();
    const WireSockDecision decision = check_wiresock(under_wine);
    if (decision.action == "use") {
        if (under_wine)
            tell(run, {WIRESOCK, "taken as in place under Wine"});
        else
            tell(run, {WIRESOCK, decision.version, " is in place and is used as it is"});
        return {};
    }
    if (!go_on(run)) return stopped();
    step(run, RoadStep::InstallingWireSock);
    WireSockInstallResult result = install_wiresock(progress(run));
    add(run, result.msi_runs);
    if (!result.success) {
        tell(run, {WIRESOCK, "the install failed (", english_part(result.message),
                   "); removing every WireSock product and trying once more"});
        if (!go_on(run)) return stopped();
        step(run, RoadStep::PurgingWireSock);
        add(run, purge_wiresock(progress(run)).msi_runs);
        if (!go_on(run)) return stopped();
        step(run, RoadStep::ReinstallingWireSock);
        result = install_wiresock(progress(run));
        add(run, result.msi_runs);
        if (!result.success) {
            tell(run, {WIRESOCK, "FAILED: ", english_part(result.message)});
            return {StageEnd::Kind::Failed, result.last, result.message};
        }
    }
    tell(run, {WIRESOCK, "installed (", installed_client_version().value_or("no version registered"), ")"});
    record_installed_product(InstalledPackage::WireSock);
    return {};
}

void driver_road(RoadRun& run, bool leave_out) {
    if (leave_out) return tell(run, {DRIVER, "skipped (--no-driver)"});
    step(run, RoadStep::InstallingDriver);
    const FilterResult result = install_packet_filter(progress(run), running_under_wine());
    add(run, result.msi_runs);
    tell(run, {DRIVER, filter_message(result.outcome)});
    if (result.outcome == FilterOutcome::Installed) record_installed_product(InstalledPackage::PacketFilter);
}

StageEnd app_road(RoadRun& run, std::string& folder) {
    step(run, RoadStep::InstallingApp);
    const AppInstallResult result = install_application(folder, progress(run));
    if (!result.success) {
        tell(run, {APP, "FAILED: ", result.failure.cause});
        return {StageEnd::Kind::Failed, std::nullopt, result.failure.page_text};
    }
    folder = result.folder;
    tell(run, {APP, APP_VERSION, " is installed in ", folder});
    return {};
}
