// Who may change a file or a folder, judged from its owner and access list.
#include "runtime/security/access_rules.h"

namespace {

// What lets a trustee plant, replace or take away: writing into it (a file's data, a folder's new
// entries), deleting it or its children, and rewriting who may do so.
constexpr std::uint32_t CHANGE_RIGHTS = RIGHT_ADD_FILE | RIGHT_ADD_SUBFOLDER | RIGHT_DELETE_CHILD | RIGHT_DELETE |
                                        RIGHT_WRITE_DAC | RIGHT_WRITE_OWNER | RIGHT_GENERIC_ALL | RIGHT_GENERIC_WRITE;
// Generic write gives a folder new entries but no delete-child; full control and the access list give it.
constexpr std::uint32_t REMOVE_CHILD_RIGHTS =
    RIGHT_DELETE_CHILD | RIGHT_WRITE_DAC | RIGHT_WRITE_OWNER | RIGHT_GENERIC_ALL;

// An entry that grants an untrusted trustee any of `rights` on the object itself. A creator-owner entry
// only stands in for the maker of a new child and grants nothing on the object.
bool grants_others(const AccessFacts& facts, std::uint32_t rights) {
    if (!facts.has_list || !is_admin_trustee(facts.owner)) return true;
    for (const AccessEntry& e : facts.entries) {
        if (!e.allow || e.inherit_only || e.who == Trustee::CreatorOwner || is_admin_trustee(e.who)) continue;
        if (e.mask & rights) return true;
    }
    return false;
}

}  // namespace

bool is_admin_trustee(Trustee who) {
    return who == Trustee::System || who == Trustee::Administrators || who == Trustee::TrustedInstaller;
}

bool others_may_change(const AccessFacts& facts) { return grants_others(facts, CHANGE_RIGHTS); }

bool others_may_remove_children(const AccessFacts& facts) { return grants_others(facts, REMOVE_CHILD_RIGHTS); }

bool is_setup_own_access(const AccessFacts& facts) {
    if (!facts.has_list || facts.owner != Trustee::Administrators) return false;
    for (const AccessEntry& e : facts.entries)
        if (e.allow && e.who != Trustee::System && e.who != Trustee::Administrators) return false;
    return true;
}

OwnFolderStep own_folder_step(const OwnFolderFound& found) {
    if (found.link) return OwnFolderStep::Stop;
    if (found.access && is_setup_own_access(*found.access)) return OwnFolderStep::Use;
    // Taken back once: what the system still shows is what it keeps, and the setup cannot change it.
    return found.taken_back ? OwnFolderStep::Stop : OwnFolderStep::TakeBack;
}
