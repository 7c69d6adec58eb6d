// The decisions of the folder removal (tree_removal.h), apart from the file system so they can be tested anywhere.
#include "runtime/files/tree_removal_rules.h"

namespace {

bool has(std::uint32_t attributes, std::uint32_t bit) { return (attributes & bit) != 0; }

bool gives_id(std::uint64_t id) { return id != 0 && id != ~std::uint64_t{0}; }

}  // namespace

EntryStep entry_step(const EntryFacts& listed, const EntryFacts& opened) {
    if (has(opened.attributes, ATTRIBUTE_REPARSE_POINT)) return EntryStep::DeleteAsItself;
    if (has(listed.attributes, ATTRIBUTE_REPARSE_POINT)) return EntryStep::Leave;
    if (gives_id(listed.id) && listed.id != opened.id) return EntryStep::Leave;
    const bool folder = has(opened.attributes, ATTRIBUTE_DIRECTORY);
    if (folder != has(listed.attributes, ATTRIBUTE_DIRECTORY)) return EntryStep::Leave;
    return folder ? EntryStep::Enter : EntryStep::DeleteAsItself;
}

bool may_clear_read_only(const EntryFacts& opened) {
    return has(opened.attributes, ATTRIBUTE_READONLY) && opened.links == 1;
}

std::uint32_t settable_attributes(std::uint32_t attributes) {
    // The others (folder, reparse point, compressed, sparse, ...) are the file system's to set.
    constexpr std::uint32_t SETTABLE = 0x1 | 0x2 | 0x4 | 0x20 | 0x100 | 0x1000 | 0x2000;
    const std::uint32_t kept = attributes & SETTABLE;
    return kept != 0 ? kept : ATTRIBUTE_NORMAL;
}
