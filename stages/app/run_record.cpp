#include "stages/app/run_record.h"

#include <array>
#include <set>

#include "stages/app/record_text.h"

namespace {

constexpr std::string_view HEADER = "quarn-game run 1";

constexpr std::array<std::string_view, 8> STEP_NAMES = {"copying", "copied",   "started",  "ended",
                                                        "kept",    "finished", "restored", "dropped"};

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

}  // namespace

std::string encode_run_record(const RunRecord& r) {
    std::string out = std::string(HEADER) + "\n";
    out += "step\t" + std::string(STEP_NAMES[static_cast<std::size_t>(r.step)]) + "\n";
    out += "folder\t" + escaped_field(r.folder) + "\n";
    out += std::string("folder existed\t") + (r.folder_existed ? "1" : "0") + "\n";
    out += "folder id\t" + pair_field(r.folder_id.volume, r.folder_id.file) + "\n";
    out += "copy\t" + escaped_field(r.copy) + "\n";
    out += "copy id\t" + pair_field(r.copy_id.volume, r.copy_id.file) + "\n";
    out += "record\t" + r.record_digest + "\n";
    out += std::string("repair\t") + (r.repair ? "1" : "0") + "\n";
    out += "setup\t" + pair_field(r.setup.id, r.setup.created) + "\n";
    out += "installer\t" + pair_field(r.installer.id, r.installer.created) + "\n";
    if (r.exit_code) out += "exit code\t" + std::to_string(*r.exit_code) + "\n";
    if (!r.end_error.empty()) out += "end error\t" + escaped_field(r.end_error) + "\n";
    if (r.exe)
        out += "exe\t" + std::to_string(r.exe->size) + "\t" + pair_field(r.exe->change_time, r.exe->write_time) + "\n";
    return out + "end\n";
}

std::optional<RunRecord> decode_run_record(std::string_view text) {
    const auto lines = whole_lines(text);
    if (!lines || lines->empty() || lines->front() != HEADER) return std::nullopt;
    RunRecord r;
    std::set<std::string_view> seen;
    bool ended = false;
    for (std::size_t n = 1; n < lines->size(); ++n) {
        if (ended) return std::nullopt;
        const auto f = split_fields((*lines)[n]);
        const std::string_view key = f[0];
        if (!seen.insert(key).second) return std::nullopt;
        bool ok = false;
        if (key == "end" && f.size() == 1) {
            ok = ended = true;
        } else if (key == "step" && f.size() == 2) {
            for (std::size_t i = 0; i < STEP_NAMES.size(); ++i)
                if (f[1] == STEP_NAMES[i]) {
                    r.step = static_cast<RunRecord::Step>(i);
                    ok = true;
                }
        } else if ((key == "folder" || key == "copy") && f.size() == 2) {
            auto path = unescaped_field(f[1]);
            ok = path && !path->empty();
            if (ok) (key == "folder" ? r.folder : r.copy) = std::move(*path);
        } else if ((key == "folder existed" || key == "repair") && f.size() == 2 && (f[1] == "0" || f[1] == "1")) {
            (key == "repair" ? r.repair : r.folder_existed) = f[1] == "1";
            ok = true;
        } else if ((key == "folder id" || key == "copy id") && f.size() == 3) {
            FileIdentity& id = key == "folder id" ? r.folder_id : r.copy_id;
            ok = read_pair(f[1], f[2], id.volume, id.file);
        } else if ((key == "setup" || key == "installer") && f.size() == 3) {
            ProcessMark& p = key == "setup" ? r.setup : r.installer;
            ok = read_pair(f[1], f[2], p.id, p.created);
        } else if (key == "record" && f.size() == 2) {
            ok = f[1].size() == 64 && bytes_of_hex(f[1]).has_value();
            r.record_digest = f[1];
        } else if (key == "exit code" && f.size() == 2) {
            r.exit_code = number_field<std::int32_t>(f[1]);
            ok = r.exit_code.has_value();
        } else if (key == "end error" && f.size() == 2) {
            auto error = unescaped_field(f[1]);
            ok = error && !error->empty();
            if (ok) r.end_error = std::move(*error);
        } else if (key == "exe" && f.size() == 4) {
            FileStamp stamp;
            const auto size = number_field<std::uint64_t>(f[1]);
            ok = size && read_pair(f[2], f[3], stamp.change_time, stamp.write_time);
            stamp.size = size.value_or(0);
            r.exe = stamp;
        }
        if (!ok) return std::nullopt;
    }
    for (std::string_view required : {"step", "folder", "folder existed", "folder id", "copy", "copy id", "record"})
        if (!seen.count(required)) return std::nullopt;
    if (!ended) return std::nullopt;
    return r;
}

Recovery recovery_for(const RunRecord& r) {
    using Step = RunRecord::Step;
    switch (r.step) {
        case Step::Copying:
        case Step::Finished:
        case Step::Restored:
        case Step::Dropped: return Recovery::Discard;
        case Step::Kept: return Recovery::Complete;
        case Step::Ended: return r.exit_code == 0 ? Recovery::CheckEffect : Recovery::Restore;
        case Step::Copied:
        case Step::Started: break;
    }
    return Recovery::Restore;
}

std::string restore_reason(const RunRecord& r) {
    using Step = RunRecord::Step;
    if (r.step == Step::Copied) return "the setup ended before its installer's start was known";
    if (r.step == Step::Started)
        return "its installer (process " + std::to_string(r.installer.id) +
               ") was still running when the setup ended, and was ended with it; the installation may be "
               "half-written";
    if (r.exit_code == 0) return "its installer exited with code 0, but the update does not show its effect";
    if (r.exit_code) return "its installer exited with code " + std::to_string(*r.exit_code);
    return "its installer did not finish: " + (r.end_error.empty() ? std::string("no exit code") : r.end_error);
}
