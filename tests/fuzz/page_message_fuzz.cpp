// Page messages: a message the parser takes stops being taken as soon as anything but JSON white space
// follows it, and a well-formed message of every action gives its event with its fields exactly.
#include <fuzzer/FuzzedDataProvider.h>

#include <nlohmann/json.hpp>

#include "runtime/base/constants.h"
#include "tests/fuzz/fuzz_check.h"
#include "wizard/bridge.h"

namespace {

const char* const kActions[] = {"drag",           "close",          "browse",          "finish",
                                "install",        "savelog",        "check_filter",    "check_singbox",
                                "check_wiresock", "purge_wiresock", "install_wiresock"};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool only_json_space(std::string_view s) {
    for (char c : s)
        if (!is_json_space(c)) return false;
    return true;
}

// The event's folder and launch flag, where it has them.
struct Fields {
    std::size_t index = 0;
    std::string dir;
    bool run = true;
};
Fields fields_of(const WizardEvent& e) {
    Fields f;
    f.index = e.index();
    if (const auto* b = std::get_if<wizard_event::Browse>(&e)) f.dir = b->dir;
    if (const auto* i = std::get_if<wizard_event::Install>(&e)) f.dir = i->dir;
    if (const auto* x = std::get_if<wizard_event::Finish>(&e)) f.dir = x->dir, f.run = x->run;
    return f;
}

void check_no_trailing_data(std::string_view message, std::string_view tail) {
    const auto taken = parse_page_message(message);
    if (!taken) return;
    const std::string longer = std::string(message) + std::string(tail);
    const auto again = parse_page_message(longer);
    if (only_json_space(tail)) {
        FUZZ_CHECK(again && fields_of(*again).index == fields_of(*taken).index, "white space after a message is fine");
    } else {
        FUZZ_CHECK(!again, "a message with trailing data is not taken");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        // Raw text: the message is the text up to the first 0x01 byte, the tail the rest.
        const std::string_view rest = fuzz::as_text(data + 1, size - 1);
        const std::size_t cut = rest.find('\x01');
        const std::string_view message = rest.substr(0, cut);
        // Taken exactly where the library's own reading (its number parser included) finds an object
        // whose action is one of the page's. Read without exceptions, every access is checked first.
        // The library takes a NUL byte for the end of its input and skips a leading byte-order mark;
        // JSON allows neither, so such a message is never taken.
        if (message.find('\0') != std::string_view::npos || message.substr(0, 3) == "\xEF\xBB\xBF") {
            FUZZ_CHECK(!parse_page_message(message), "a NUL byte or a byte-order mark is not JSON");
        } else {
            const auto doc = nlohmann::json::parse(message.begin(), message.end(), nullptr, false);
            bool library_takes = false;
            if (!doc.is_discarded() && doc.is_object()) {
                const auto action = doc.find("action");
                if (action != doc.end() && action->is_string())
                    for (const char* a : kActions) library_takes = library_takes || action->get_ref<const std::string&>() == a;
            }
            FUZZ_CHECK(parse_page_message(message).has_value() == library_takes, "taken as the library reads it");
        }
        check_no_trailing_data(message, cut == std::string_view::npos ? "x" : rest.substr(cut + 1));
        for (const char* tail : {"x", "}", "{}", "0", "\"\"", ",", "]", "/", "\v", "\f", "\xC2\xA0"})
            check_no_trailing_data(message, tail);
        return 0;
    }
    // A message the page could send, written by the library, with a fuzzed folder and flag.
    FuzzedDataProvider in(data + 1, size - 1);
    const std::size_t action = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kActions) - 1);
    const bool with_dir = in.ConsumeBool(), with_run = in.ConsumeBool(), run = in.ConsumeBool();
    const std::string dir = utf8_lossy(in.ConsumeRandomLengthString(128));
    const std::string tail = in.ConsumeRemainingBytesAsString();
    nlohmann::json message = {{"action", kActions[action]}};
    if (with_dir) message["dir"] = dir;
    if (with_run) message["run"] = run;
    const std::string text = message.dump();
    const auto event = parse_page_message(text);
    FUZZ_CHECK(event.has_value(), "a well-formed message is taken");
    const Fields f = fields_of(*event);
    const std::string_view name = kActions[action];
    if (name == "browse" || name == "install" || name == "finish")
        FUZZ_CHECK(f.dir == (with_dir ? dir : std::string(DEFAULT_INSTALL_DIR)), "the folder arrives exactly");
    if (name == "finish") FUZZ_CHECK(f.run == (with_run ? run : true), "the launch flag arrives");
    check_no_trailing_data(text, tail);
    return 0;
}
