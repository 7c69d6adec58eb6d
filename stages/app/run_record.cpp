#include "stages/app/run_record.h"

#include <array>
#include <set>

#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "stages/app/record_text.h"
#include "stages/app/run_steps.h"

namespace {

constexpr std::string_view HEADER = "quarn-game run 2";
constexpr std::string_view HEADER_1 = "quarn-game run 1";

// The steps of the first form, and where each stands in the current one: its installer steps are one step
// here (how far it got is in the installer's mark and its end), and what was only left to go is the copy's
// own undoing.
struct FirstFormStep {
    std::string_view name;
    RunStep step;
    StepState state;
};
constexpr std::array<FirstFormStep, 8> FIRST_FORM_STEPS = {{
    {"copying", RunStep::CopyAside, StepState::Doing},
    {"copied", RunStep::Installer, StepState::Doing},
    {"started", RunStep::Installer, StepState::Doing},
    {"ended", RunStep::Installer, StepState::Doing},
    {"kept", RunStep::Register, StepState::Doing},
    {"finished", RunStep::Drop, StepState::Doing},
    {"restored", RunStep::Place, StepState::Undoing},
    {"dropped", RunStep::Place, StepState::Undoing},
}};

std::string pair_field(std::uint64_t a, std::uint64_t b) { return std::to_string(a) + "\t" + std::to_string(b); }

template <class A, class B>
bool read_pair(std::string_view a, std::string_view b, A& first, B& second) {
    const auto x = number_field<A>(a);
    const auto y = number_field<B>(b);
    if (!x || !y) return false;
    first = *x;
    second = *y;
    return true;
}

bool read_step(const std::vector<std::string_view>& f, bool first_form, RunRecord& r) {
    if (first_form) {
        if (f.size() != 2) return false;
        for (const FirstFormStep& s : FIRST_FORM_STEPS)
            if (f[1] == s.name) {
                r.step = s.step;
                r.state = s.state;
                return true;
            }
        return false;
    }
    const auto step = f.size() == 3 ? step_named(f[1]) : std::nullopt;
    if (!step || (f[2] != "doing" && f[2] != "undoing")) return false;
    r.step = *step;
    r.state = f[2] == "doing" ? StepState::Doing : StepState::Undoing;
    return true;
}

// One line of the body into the record; false when it is not one the form has.
bool read_line(const std::vector<std::string_view>& f, bool first_form, RunRecord& r) {
    const std::string_view key = f[0];
    if (key == "step") return read_step(f, first_form, r);
    if ((key == "folder" || key == "copy") && f.size() == 2) {
        auto path = unescaped_field(f[1]);
        if (!path || path->empty()) return false;
        (key == "folder" ? r.folder : r.copy) = std::move(*path);
        return true;
    }
    if ((key == "folder existed" || key == "repair") && f.size() == 2 && (f[1] == "0" || f[1] == "1")) {
        (key == "repair" ? r.repair : r.folder_existed) = f[1] == "1";
        return true;
    }
    if ((key == "folder id" || key == "copy id") && f.size() == 3) {
        FileIdentity& id = key == "folder id" ? r.folder_id : r.copy_id;
        return read_pair(f[1], f[2], id.volume, id.file);
    }
    if ((key == "setup" || key == "installer") && f.size() == 3) {
        ProcessMark& p = key == "setup" ? r.setup : r.installer;
        return read_pair(f[1], f[2], p.id, p.created);
    }
    if (key == "record" && f.size() == 2) {
        r.record_digest = f[1];
        return f[1].size() == 64 && bytes_of_hex(f[1]).has_value() && to_lower_full(f[1]) == f[1];
    }
    if (key == "exit code" && f.size() == 2) {
        r.exit_code = number_field<std::int32_t>(f[1]);
        return r.exit_code.has_value();
    }
    if (key == "end error" && f.size() == 2) {
        auto error = unescaped_field(f[1]);
        if (!error || error->empty()) return false;
        r.end_error = std::move(*error);
        return true;
    }
    if (key == "exe" && f.size() == 4) {
        FileStamp stamp;
        const auto size = number_field<std::uint64_t>(f[1]);
        if (!size || !read_pair(f[2], f[3], stamp.change_time, stamp.write_time)) return false;
        stamp.size = *size;
        r.exe = stamp;
        return true;
    }
    return false;
}

// The body of a record of either form; nothing when it is not whole, or says what no run of it could.
std::optional<RunRecord> decode_body(const std::vector<std::string_view>& lines, bool first_form) {
    RunRecord r;
    std::set<std::string_view> seen;
    bool ended = false;
    for (std::size_t n = 1; n < lines.size(); ++n) {
        if (ended) return std::nullopt;
        const auto f = split_fields(lines[n]);
        if (!seen.insert(f[0]).second) return std::nullopt;
        if (f[0] == "end" && f.size() == 1) {
            ended = true;
            continue;
        }
        if (!read_line(f, first_form, r)) return std::nullopt;
    }
    if (!ended) return std::nullopt;
    for (std::string_view required : {"step", "folder", "folder existed", "copy"})
        if (!seen.count(required)) return std::nullopt;
    // Once the copy is made, the journal knows both folders as themselves and the copy's digest; the first
    // form knew them from its first step on.
    if (r.step > RunStep::Place || first_form)
        for (std::string_view required : {"folder id", "copy id", "record"})
            if (!seen.count(required)) return std::nullopt;
    if (!is_copy_folder_name(last_path_component(r.copy))) return std::nullopt;
    return r;
}

}  // namespace

std::string encode_run_record(const RunRecord& r) {
    std::string out = std::string(HEADER) + "\n";
    out += "step\t" + std::string(step_name(r.step)) + (r.state == StepState::Doing ? "\tdoing\n" : "\tundoing\n");
    out += "folder\t" + escaped_field(r.folder) + "\n";
    out += std::string("folder existed\t") + (r.folder_existed ? "1" : "0") + "\n";
    if (r.folder_id != FileIdentity{}) out += "folder id\t" + pair_field(r.folder_id.volume, r.folder_id.file) + "\n";
    out += "copy\t" + escaped_field(r.copy) + "\n";
    if (r.copy_id != FileIdentity{}) out += "copy id\t" + pair_field(r.copy_id.volume, r.copy_id.file) + "\n";
    if (!r.record_digest.empty()) out += "record\t" + r.record_digest + "\n";
    out += std::string("repair\t") + (r.repair ? "1" : "0") + "\n";
    out += "setup\t" + pair_field(r.setup.id, r.setup.created) + "\n";
    if (r.installer != ProcessMark{}) out += "installer\t" + pair_field(r.installer.id, r.installer.created) + "\n";
    if (r.exit_code) out += "exit code\t" + std::to_string(*r.exit_code) + "\n";
    if (!r.end_error.empty()) out += "end error\t" + escaped_field(r.end_error) + "\n";
    if (r.exe)
        out += "exe\t" + std::to_string(r.exe->size) + "\t" + pair_field(r.exe->change_time, r.exe->write_time) + "\n";
    return out + "end\n";
}

KeptRecord read_run_record(std::string_view text) {
    KeptRecord kept;
    if (text.empty()) return kept;
    const std::string_view first = text.substr(0, text.find('\n'));
    if (first == HEADER || first == HEADER_1) {
        const auto lines = whole_lines(text);
        auto run = lines ? decode_body(*lines, first == HEADER_1) : std::nullopt;
        if (!run) return kept;
        kept.form = KeptRecord::Form::Current;
        kept.run = std::move(*run);
        return kept;
    }
    // The earliest form: the value holds one path, which names a copy's folder.
    std::string_view only = text;
    if (only.ends_with('\n')) only.remove_suffix(1);
    if (only.ends_with('\r')) only.remove_suffix(1);
    if (only.find_first_of("\t\r\n") == std::string_view::npos && is_copy_folder_name(last_path_component(only))) {
        kept.form = KeptRecord::Form::CopyPathAlone;
        kept.copy = std::string(only);
        return kept;
    }
    kept.form = KeptRecord::Form::Later;
    kept.header = std::string(first);
    return kept;
}

bool is_copy_folder_name(std::string_view name) {
    if (!name.starts_with(COPY_PREFIX) || name.size() != COPY_PREFIX.size() + 32) return false;
    for (char c : name.substr(COPY_PREFIX.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::string> named_copy(const KeptRecord& kept) {
    if (kept.form == KeptRecord::Form::Current) return std::string(last_path_component(kept.run.copy));
    if (kept.form == KeptRecord::Form::CopyPathAlone) return std::string(last_path_component(kept.copy));
    return std::nullopt;
}
