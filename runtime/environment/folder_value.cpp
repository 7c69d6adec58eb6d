// How a folder the registry names (REG_SZ or REG_EXPAND_SZ) becomes a path, kept apart from the registry so it can be
// tested anywhere.
#include "runtime/environment/folder_value.h"

std::optional<std::string> expand_folder_value(std::string_view value, const FolderVariableFn& variable) {
    std::string out;
    for (;;) {
        const std::size_t open = value.find('%');
        out.append(value.substr(0, open));
        if (open == std::string_view::npos) return out;
        const std::size_t close = value.find('%', open + 1);
        if (close == std::string_view::npos || close == open + 1) return std::nullopt;
        const auto text = variable(value.substr(open + 1, close - open - 1));
        if (!text) return std::nullopt;
        out.append(*text);
        value.remove_prefix(close + 1);
    }
}
