// Reading an environment variable while other threads may change it, kept apart from the system call so the loop can
// be tested anywhere.
#include "runtime/environment/env_read.h"

std::optional<std::u16string> read_env_value(const EnvReader& read) {
    std::u16string value;
    std::uint32_t size = 0;
    for (;;) {
        const EnvCall call = read(size == 0 ? nullptr : value.data(), size);
        if (call.result == 0) return call.not_set ? std::nullopt : std::optional<std::u16string>(u"");
        if (size != 0 && call.result < size) {  // it fitted
            value.resize(call.result);
            return value;
        }
        // The size it needs: asked for at first, then whatever it has grown to since the last call.
        size = call.result > size ? call.result : size + 1;
        value.assign(size, u'\0');
    }
}
