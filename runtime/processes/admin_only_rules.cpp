// Whether the elevated setup may load or run from a place.
#include "runtime/processes/admin_only_rules.h"

std::string admin_only_refusal(const PlaceAccess& place) {
    // Worded from the file when there is one ("its folder"), from the folder itself otherwise.
    const bool of_file = place.file.has_value();
    if (others_may_change(place.folder))
        return of_file ? "other users can change its folder" : "other users can change it";
    // Adding to the folder above is harmless; taking the folder out of it is not.
    if (place.folder_above && others_may_remove_children(*place.folder_above))
        return of_file ? "other users can move its folder away" : "other users can move it away";
    if (of_file && others_may_change(*place.file)) return "other users can change it";
    return {};
}
