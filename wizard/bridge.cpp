#include "wizard/bridge.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "runtime/base/constants.h"
#include "runtime/text/path_rules.h"

namespace {

// The page's text as the JSON library reads it: through an iterator of this file's own, so that the
// library's reader of it is this file's alone, and two of its members can be this file's (below).
struct PageCursor {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    const char* at = nullptr;
    reference operator*() const { return *at; }
    PageCursor& operator++() {
        ++at;
        return *this;
    }
    PageCursor operator++(int) { return PageCursor{at++}; }
    bool operator==(const PageCursor&) const = default;
};

using PageAdapter = nlohmann::detail::iterator_input_adapter<PageCursor>;
using PageLexer = nlohmann::detail::lexer<nlohmann::json, PageAdapter>;

// 2^1024 - 2^970, half-way between the largest double and 2^1024: a number from here up reads as
// infinity (the tie goes to the even significand, which is 2^1024's).
constexpr std::string_view DOUBLE_OVERFLOW_DIGITS =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330"
    "286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069"
    "855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";

// Whether a JSON number's text (as the lexer has checked it) reads as an infinite double.
bool reads_as_infinity(const char* text) {
    std::string digits;  // significant digits, the first non-zero first
    long long point = 0;  // where the decimal point is, counted in digits from the first significant one
    bool after_point = false;
    const char* c = text;
    if (*c == '-') ++c;
    for (; (*c >= '0' && *c <= '9') || *c == '.'; ++c) {
        if (*c == '.') {
            after_point = true;
        } else if (!digits.empty() || *c != '0') {
            digits.push_back(*c);
            if (!after_point) ++point;
        } else if (after_point) {
            --point;
        }
    }
    if (digits.empty()) return false;  // zero
    long long exponent = 0;
    if (*c == 'e' || *c == 'E') {
        ++c;
        const bool negative = *c == '-';
        if (*c == '-' || *c == '+') ++c;
        // Past a few hundred the answer does not change; the cap keeps the sum from overflowing.
        for (; *c >= '0' && *c <= '9'; ++c) exponent = std::min<long long>(exponent * 10 + (*c - '0'), 100000);
        if (negative) exponent = -exponent;
    }
    const long long magnitude = point + exponent;  // the value lies in [10^(magnitude-1), 10^magnitude)
    const auto limit = static_cast<long long>(DOUBLE_OVERFLOW_DIGITS.size());
    if (magnitude != limit) return magnitude > limit;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return std::string_view(digits) >= DOUBLE_OVERFLOW_DIGITS;
}

}  // namespace

// No field of a message is a number, so the lexer's reading of one with a fraction or an exponent needs
// only what the parser asks of it: whether it is finite (an infinite one is an error, as to the library).
// The C library's strtod, and the floating-point half it shares with printf, is not brought in for that.
// GCC wants the library's own attribute of the member repeated; clang counts the arguments otherwise.
#if defined(__clang__)
template <>
void PageLexer::strtof(double& f, const char* str, char** endptr) noexcept {
#else
template <>
[[gnu::nonnull(2)]] void PageLexer::strtof(double& f, const char* str, char** endptr) noexcept {
#endif
    f = reads_as_infinity(str) ? HUGE_VAL : 0.0;
    *endptr = const_cast<char*>(str + std::strlen(str));
}

namespace {

// The message's own fields the events need, taken as the reader meets them, without building the
// document. A field given twice counts as its last value, as it would in the library's own objects.
struct MessageFields {
    struct Field {
        enum class Kind { Absent, String, Bool, Other };
        Kind kind = Kind::Absent;
        std::string text;
        bool flag = false;
    };
    Field action, dir, run;
    Field* next = nullptr;  // the field the next value belongs to, when it is one of ours

    void set(Field::Kind kind, std::string text = {}, bool flag = false) {
        if (Field* f = std::exchange(next, nullptr)) *f = {kind, std::move(text), flag};
    }
    void key(const std::string& name) {
        next = name == "action" ? &action : name == "dir" ? &dir : name == "run" ? &run : nullptr;
    }
};

// One JSON text, strictly (nothing but white space after it), read by the library's own lexer, which
// checks every token (literals, numbers, strings with their escapes and UTF-8) as its parser does.
// The grammar over those tokens is this loop rather than the library's parser: that one hands every
// error to its reader as an exception object, and building one brings the standard library's
// exception classes with their old-ABI strings into the exe (about 28 KB). It takes what the library's
// parser takes (the table test and the fuzz harness hold it to the library's full reading), with an
// explicit stack, so that deep nesting cannot overflow the call stack. Only the message's own keys
// (depth 1) are looked at; false when the text is not JSON or not an object.
bool read_message(std::string_view text, MessageFields& message) {
    using Token = PageLexer::token_type;
    PageLexer lexer(PageAdapter(PageCursor{text.data()}, PageCursor{text.data() + text.size()}));
    std::string open;  // the containers the reader is in: 'o' an object, 'a' an array
    Token token = lexer.scan();
    if (token != Token::begin_object) return false;
    for (;;) {
        // A value, or the end of the container just opened when it is empty.
        switch (token) {
            case Token::begin_object:
            case Token::begin_array: {
                const bool object = token == Token::begin_object;
                message.set(MessageFields::Field::Kind::Other);
                token = lexer.scan();
                if (token == (object ? Token::end_object : Token::end_array)) break;
                open.push_back(object ? 'o' : 'a');
                if (object) {
                    if (token != Token::value_string) return false;
                    if (open.size() == 1) message.key(lexer.get_string());
                    if (lexer.scan() != Token::name_separator) return false;
                    token = lexer.scan();
                }
                continue;
            }
            case Token::value_string:
                message.set(MessageFields::Field::Kind::String, std::move(lexer.get_string()));
                break;
            case Token::literal_true:
            case Token::literal_false:
                message.set(MessageFields::Field::Kind::Bool, {}, token == Token::literal_true);
                break;
            case Token::value_float:
                // The library's parser takes a number that reads as infinite for an error.
                if (!std::isfinite(lexer.get_number_float())) return false;
                [[fallthrough]];
            case Token::literal_null:
            case Token::value_integer:
            case Token::value_unsigned:
                message.set(MessageFields::Field::Kind::Other);
                break;
            default:
                return false;  // not a value where one must be
        }
        // After a value: the containers that end here, then the next value or the end of the text.
        for (;;) {
            if (open.empty()) return lexer.scan() == Token::end_of_input;
            const bool object = open.back() == 'o';
            token = lexer.scan();
            if (token == Token::value_separator) {
                token = lexer.scan();
                if (object) {
                    if (token != Token::value_string) return false;
                    if (open.size() == 1) message.key(lexer.get_string());
                    if (lexer.scan() != Token::name_separator) return false;
                    token = lexer.scan();
                }
                break;
            }
            if (token != (object ? Token::end_object : Token::end_array)) return false;
            open.pop_back();
        }
    }
}

std::string dir_field(const MessageFields& message) {
    if (message.dir.kind == MessageFields::Field::Kind::String) return message.dir.text;
    return DEFAULT_INSTALL_DIR;
}

bool run_field(const MessageFields& message) {
    return message.run.kind == MessageFields::Field::Kind::Bool ? message.run.flag : true;
}

}  // namespace

std::optional<WizardEvent> parse_page_message(std::string_view text) {
    // Strict parse: trailing text makes the whole message invalid, which counts as having no fields.
    // The library takes a NUL byte for the end of its input and skips a leading byte-order mark; JSON
    // allows neither, so such a text is invalid before it is parsed.
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (text.find('\0') != std::string_view::npos || text.substr(0, BOM.size()) == BOM) return std::nullopt;
    MessageFields message;
    if (!read_message(text, message)) return std::nullopt;
    if (message.action.kind != MessageFields::Field::Kind::String) return std::nullopt;
    const std::string& action = message.action.text;

    using namespace wizard_event;
    if (action == "drag") return Drag{};
    if (action == "close") return Close{};
    if (action == "browse") return Browse{dir_field(message)};
    if (action == "finish") return Finish{dir_field(message), run_field(message)};
    if (action == "install") return Install{dir_field(message)};
    if (action == "savelog") return SaveLog{};
    if (action == "check_filter") return CheckFilter{};
    if (action == "check_folder") return CheckFolder{dir_field(message)};
    if (action == "check_singbox") return CheckSingbox{};
    if (action == "check_wiresock") return CheckWiresock{};
    if (action == "purge_wiresock") return PurgeWiresock{};
    if (action == "install_wiresock") return InstallWiresock{};
    return std::nullopt;
}

void handle_page_message(const EventProxy& proxy, std::string_view text) {
    if (auto event = parse_page_message(text)) (void)post_event(proxy, std::move(*event));
}

std::string picker_start_folder(const std::string& dir, const std::function<bool(const std::string&)>& exists) {
    if (exists && exists(dir)) return dir;
    return "C:\\";
}

std::string with_app_folder(std::string_view chosen) {
    if (last_path_component(chosen) == APP_FOLDER_NAME) return std::string(chosen);
    return join_path(chosen, APP_FOLDER_NAME);
}

std::string installed_script(std::string_view version, std::string_view folder) {
    return "window.__installed={v:'" + escape_js(version) + "',dir:'" + escape_js(folder) + "',to:'" + APP_VERSION +
           "'};";
}

namespace {

void start(const BridgeContext& ctx, JobKind kind, const std::string& dir = {}) {
    if (ctx.closing) return;  // the setup is ending: the page's next step is not taken
    if (ctx.ops.start_job) ctx.ops.start_job(kind, dir, EventProxy{ctx.proxy.queue});
}

void log(const BridgeContext& ctx, const std::string& line) {
    if (ctx.ops.log) ctx.ops.log(line);
}

void exit_loop(const BridgeContext& ctx) {
    if (ctx.ops.exit_loop) ctx.ops.exit_loop();
}

int running_jobs(const BridgeContext& ctx) { return ctx.ops.running_jobs ? ctx.ops.running_jobs() : 0; }

// A close: at once when no job runs, else once the last one has ended.
void close_when_idle(const BridgeContext& ctx) {
    if (running_jobs(ctx) == 0) return exit_loop(ctx);
    if (ctx.closing) return;
    ctx.closing = true;
    log(ctx, "close asked while a stage runs: the setup closes once it has ended");
    if (ctx.ops.eval_script) ctx.ops.eval_script("window.__closing()");
}

}  // namespace

void handle_event(const BridgeContext& ctx, const WizardEvent& event) {
    using namespace wizard_event;
    const BridgeOps& ops = ctx.ops;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Drag>) {
                if (ops.start_drag) ops.start_drag();
            } else if constexpr (std::is_same_v<E, Browse>) {
                if (!ops.pick_folder) return;
                const auto chosen = ops.pick_folder(picker_start_folder(e.dir, ops.path_exists));
                if (!chosen) return;
                if (ops.eval_script) ops.eval_script("window.__setPath('" + escape_js(with_app_folder(*chosen)) + "')");
            } else if constexpr (std::is_same_v<E, CheckWiresock>) {
                start(ctx, JobKind::CheckWiresock);
            } else if constexpr (std::is_same_v<E, InstallWiresock>) {
                start(ctx, JobKind::InstallWiresock);
            } else if constexpr (std::is_same_v<E, PurgeWiresock>) {
                start(ctx, JobKind::PurgeWiresock);
            } else if constexpr (std::is_same_v<E, CheckSingbox>) {
                start(ctx, JobKind::CheckSingbox);
            } else if constexpr (std::is_same_v<E, CheckFilter>) {
                start(ctx, JobKind::CheckFilter);
            } else if constexpr (std::is_same_v<E, CheckFolder>) {
                start(ctx, JobKind::CheckFolder, e.dir);
            } else if constexpr (std::is_same_v<E, Install>) {
                start(ctx, JobKind::Install, e.dir);
            } else if constexpr (std::is_same_v<E, SaveLog>) {
                start(ctx, JobKind::SaveLog);
            } else if constexpr (std::is_same_v<E, Finish>) {
                log(ctx, std::string("finish (launch app: ") + (e.run ? "true" : "false") + ")");
                if (e.run && ops.start_app && !ops.start_app() && ops.eval_script) {
                    ops.eval_script("window.__notStarted()");
                    return;
                }
                exit_loop(ctx);
            } else if constexpr (std::is_same_v<E, Close>) {
                log(ctx, "closed by user");
                close_when_idle(ctx);
            } else if constexpr (std::is_same_v<E, Script>) {
                if (ops.eval_script) ops.eval_script(e.text);
            } else if constexpr (std::is_same_v<E, JobEnded>) {
                if (!ctx.closing || running_jobs(ctx) > 0) return;
                log(ctx, "the stage has ended: the setup closes");
                exit_loop(ctx);
            }
        },
        event);
}

void handle_event(const BridgeContext& ctx, SystemCloseRequest) { close_when_idle(ctx); }
