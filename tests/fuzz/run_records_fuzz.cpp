// The records of a run the next start reads back: the journal in the setup's key (run_record.h), in every form
// a setup wrote it, and the copy's record (restore_plan.h). Any text is read as one form or another, and one
// read as a journal writes back to a text that reads as that very journal; only a form this setup can read
// names a copy (any other keeps every copy folder); whatever the setup writes reads back as it was. What the
// next start makes of a journal is decided for any of them, and never undoes a recorded success.
#include <fuzzer/FuzzedDataProvider.h>

#include "runtime/text/path_rules.h"
#include "stages/app/restore_plan.h"
#include "stages/app/run_record.h"
#include "stages/app/run_steps.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string hex_digits(FuzzedDataProvider& in, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "0123456789abcdef"[in.ConsumeIntegralInRange<int>(0, 15)];
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const KeptRecord kept = read_run_record(text);
    if (kept.form == KeptRecord::Form::Current) {
        const RunRecord& run = kept.run;
        const KeptRecord again = read_run_record(encode_run_record(run));
        FUZZ_CHECK(again.form == KeptRecord::Form::Current && again.run == run, "a read journal writes back as read");
        FUZZ_CHECK(!run.folder.empty() && is_copy_folder_name(last_path_component(run.copy)),
                   "a read journal names its folder and a copy");
        FUZZ_CHECK(run.step == RunStep::Place || run.record_digest.size() == 64,
                   "past the place, a read journal holds the copy's digest");
        const TakeUp t = take_up_at_start(run);
        FUZZ_CHECK(!success_recorded(run) || !t.undo, "a recorded success is never undone");
        FUZZ_CHECK(t.undo || t.step >= RunStep::Check, "the next start never runs a step that changes it twice");
        (void)found_at_start(run);
        (void)restore_reason(run);
    }
    const auto named = named_copy(kept);
    FUZZ_CHECK(
        named.has_value() == (kept.form == KeptRecord::Form::Current || kept.form == KeptRecord::Form::CopyPathAlone),
        "a record names its copy exactly when this setup can read it");
    FUZZ_CHECK(!named || is_copy_folder_name(*named), "what a record names is a copy's folder");
    if (const auto copy = decode_copy_record(text)) {
        FUZZ_CHECK(decode_copy_record(encode_copy_record(*copy)) == copy, "a read copy record writes back as read");
        for (const TreeItem& item : copy->items) FUZZ_CHECK(!item.path.empty(), "every item has a path");
    }

    // Made from the input, a journal survives its text.
    FuzzedDataProvider in(data, size);
    RunRecord r;
    r.step = static_cast<RunStep>(in.ConsumeIntegralInRange<int>(0, 6));
    r.state = in.ConsumeBool() ? StepState::Doing : StepState::Undoing;
    r.folder = "C:\\" + in.ConsumeRandomLengthString(32);
    r.folder_existed = in.ConsumeBool();
    r.copy = "C:\\" + in.ConsumeRandomLengthString(16) + "\\QuarnGame-previous-" + hex_digits(in, 32);
    // Past the place, the journal knows both folders as themselves and the copy's digest.
    const bool known = r.step > RunStep::Place || in.ConsumeBool();
    if (known) {
        r.folder_id = {in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegral<std::uint64_t>() | 1};
        r.copy_id = {in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegral<std::uint64_t>() | 1};
        r.record_digest = hex_digits(in, 64);
    }
    r.repair = in.ConsumeBool();
    r.setup = {in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegral<std::uint64_t>()};
    if (in.ConsumeBool()) r.installer = {in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegral<std::uint64_t>()};
    if (in.ConsumeBool()) r.exit_code = in.ConsumeIntegral<std::int32_t>();
    const std::string error = in.ConsumeRandomLengthString(32);
    if (!r.exit_code) r.end_error = error;
    if (in.ConsumeBool())
        r.exe = FileStamp{in.ConsumeIntegral<std::uint64_t>(), in.ConsumeIntegral<std::uint64_t>(), 0};
    const KeptRecord read = read_run_record(encode_run_record(r));
    FUZZ_CHECK(read.form == KeptRecord::Form::Current && read.run == r, "a written journal reads back");
    return 0;
}
