// Reading a variable that another thread changes between the reader's calls: the value is read again
// until it fits the buffer, never past it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/environment/env_read.h"

namespace {

// A reader as the system's behaves, over a variable that takes the next value at each call (the last one
// stays); nothing: not set.
struct ChangingVariable {
    std::vector<std::optional<std::u16string>> values;
    std::size_t calls = 0;

    EnvCall operator()(char16_t* buffer, std::uint32_t size) {
        const auto& v = values[std::min(calls++, values.size() - 1)];
        if (!v) return {0, true};
        const auto length = static_cast<std::uint32_t>(v->size());
        if (size <= length) return {length + 1, false};
        std::copy(v->begin(), v->end(), buffer);
        buffer[length] = u'\0';
        return {length, false};
    }
};

TEST(EnvRead, TheValueIsReadAgainUntilItFits) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::u16string>> values;
        std::optional<std::u16string> read;
    };
    const Case cases[] = {
        {"steady", {u"C:\\Temp"}, u"C:\\Temp"},
        {"empty", {u""}, u""},
        {"not set", {std::nullopt}, std::nullopt},
        {"grows once", {u"ab", u"C:\\Program Files"}, u"C:\\Program Files"},
        {"keeps growing", {u"a", u"abc", u"abcdefgh", u"abcdefghijklmnopqrstuvwxyz"}, u"abcdefghijklmnopqrstuvwxyz"},
        {"shrinks", {u"C:\\Program Files", u"C:\\"}, u"C:\\"},
        {"vanishes", {u"C:\\Temp", std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        ChangingVariable variable{c.values};
        EXPECT_EQ(read_env_value(std::ref(variable)), c.read) << c.name;
    }
}

}  // namespace
