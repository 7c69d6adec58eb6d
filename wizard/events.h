#pragma once
// The events of the wizard's event loop: page actions and script lines for the page.
#include <string>
#include <variant>

namespace wizard_event {
struct Drag {};
struct Browse {
    std::string dir;
};
struct CheckWiresock {};
struct InstallWiresock {};
struct PurgeWiresock {};
struct CheckSingbox {};
struct CheckFilter {};
struct CheckFolder {
    std::string dir;
};
struct Install {
    std::string dir;
};
struct Finish {
    std::string dir;
    bool run = true;
};
struct SaveLog {};
struct Close {};
struct Script {
    std::string text;
};
// A job's thread has returned (posted by the job starter, after the job's last script line).
struct JobEnded {};
}  // namespace wizard_event

using WizardEvent =
    std::variant<wizard_event::Drag, wizard_event::Browse, wizard_event::CheckWiresock, wizard_event::InstallWiresock,
                 wizard_event::PurgeWiresock, wizard_event::CheckSingbox, wizard_event::CheckFilter,
                 wizard_event::CheckFolder, wizard_event::Install, wizard_event::Finish, wizard_event::SaveLog,
                 wizard_event::Close, wizard_event::Script, wizard_event::JobEnded>;
