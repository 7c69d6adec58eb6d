#include <gtest/gtest.h>

#include <map>

#include "runtime/environment/folder_value.h"
#include "runtime/text/text.h"

namespace {

std::optional<std::string> system_value(std::string_view name) {
    static const std::map<std::string, std::string> values = {
        {"userprofile", "C:\\Users\\Ann"}, {"systemdrive", "C:"}, {"public", "C:\\Users\\Public"}, {"empty", ""}};
    const auto at = values.find(to_lower_full(name));
    if (at == values.end()) return std::nullopt;
    return at->second;
}

TEST(FolderValue, NamesAreReplacedByTheSystemsValues) {
    struct Case {
        const char* value;
        std::optional<std::string> folder;
    };
    const std::vector<Case> cases = {
        {"%USERPROFILE%\\AppData\\Local", "C:\\Users\\Ann\\AppData\\Local"},
        {"%userprofile%\\Desktop", "C:\\Users\\Ann\\Desktop"},
        {"%SystemDrive%\\Users\\%PUBLIC%", "C:\\Users\\C:\\Users\\Public"},
        {"D:\\Redirected\\Desktop", "D:\\Redirected\\Desktop"},
        {"\\\\server\\home\\Ann\\Desktop", "\\\\server\\home\\Ann\\Desktop"},
        {"%EMPTY%\\x", "\\x"},
        {"", ""},
        {"%OneDrive%\\Desktop", std::nullopt},  // no value of the system's own
        {"%USERPROFILE\\Desktop", std::nullopt},
        {"C:\\100%", std::nullopt},
        {"C:\\%%\\x", std::nullopt},
        {"%", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_folder_value(c.value, system_value), c.folder) << c.value;
}

TEST(FolderValue, EachNameIsAskedForOnceInOrder) {
    std::vector<std::string> asked;
    const auto record = [&](std::string_view name) -> std::optional<std::string> {
        asked.emplace_back(name);
        return "<" + std::string(name) + ">";
    };
    EXPECT_EQ(expand_folder_value("%A%\\%b%%C%", record), std::optional<std::string>("<A>\\<b><C>"));
    EXPECT_EQ(asked, (std::vector<std::string>{"A", "b", "C"}));
    // What a value stands for is not read again for names.
    asked.clear();
    EXPECT_EQ(expand_folder_value("%A%", [&](std::string_view n) { return record(n).value() + "%B%"; }),
              std::optional<std::string>("<A>%B%"));
}

}  // namespace
