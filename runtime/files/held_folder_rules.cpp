// The decisions of the held-folder module (held_folder.h) that need no file system, so they can be tested anywhere.
#include "runtime/files/held_folder_rules.h"

bool keeps_children_safe(bool persistent_access_lists, const AccessFacts& folder) {
    return persistent_access_lists && !others_may_remove_children(folder);
}

std::string_view entry_refusal(const EntryFacts& listed, const EntryFacts& opened, bool want_folder) {
    if ((listed.attributes | opened.attributes) & ATTRIBUTE_REPARSE_POINT)
        return "is a link (a reparse point), which is never followed";
    switch (entry_step(listed, opened)) {
        case EntryStep::Enter: return want_folder ? "" : "is a folder, not a file";
        case EntryStep::DeleteAsItself: return want_folder ? "is a file, not a folder" : "";
        case EntryStep::Leave: break;
    }
    return "was replaced while it was being opened";
}
