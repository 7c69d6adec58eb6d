#pragma once
// Where the web view cannot serve the wizard: an offer takes the WebView2 help dialog's place, and its
// first choice is the native wizard, the install in a task dialog of the system's own controls, in the
// page's language, driving the stages through their results as the unattended install does.
#include "startup/help_dialog.h"
#include "startup/page_language.h"

// Shows the offer for the topic (the topic's log line is the caller's) and does what the user chose: the
// native wizard to its end, the help page opened, or nothing. Returns when that is done with.
void offer_native_wizard(HelpTopic topic, PageLanguage language);
