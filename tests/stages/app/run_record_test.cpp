// The journal of a run in the setup's machine key: its text in every form a setup wrote it, and what the next
// start does from it.
#include <gtest/gtest.h>

#include "stages/app/run_record.h"
#include "stages/app/run_steps.h"

namespace {

const std::string kCopy = "C:\\Windows\\Temp\\QuarnGame-previous-00112233445566778899aabbccddeeff";

RunRecord started_run() {
    RunRecord r;
    r.step = RunStep::Installer;
    r.folder = "C:\\Games\\QUARN GAME 100%\tx";
    r.folder_existed = true;
    r.folder_id = {0x43000000, 0x1234567890ull};
    r.copy = kCopy;
    r.copy_id = {0x43000000, 42};
    r.record_digest = std::string(64, 'a');
    r.repair = true;
    r.setup = {4242, 133000000000000000ull};
    r.installer = {4343, 133000000000000001ull};
    return r;
}

std::optional<RunRecord> current(std::string_view text) {
    const KeptRecord kept = read_run_record(text);
    if (kept.form != KeptRecord::Form::Current) return std::nullopt;
    return kept.run;
}

TEST(RunRecordTest, SurvivesItsTextAndRefusesAnyOther) {
    RunRecord ended = started_run();
    ended.exit_code = -1073741510;
    RunRecord timed_out = started_run();
    timed_out.state = StepState::Undoing;
    timed_out.end_error = "timed out after 1800s (stuck / no response)\nsecond line";
    RunRecord kept = ended;
    kept.step = RunStep::Register;
    kept.exit_code = 0;
    kept.exe = FileStamp{8u << 20, 5, 6};
    // Named before it is made: the first write knows neither folder as itself yet.
    RunRecord placing;
    placing.folder = "D:\\QUARN GAME";
    placing.copy = "D:\\QuarnGame-previous-00112233445566778899aabbccddeeff";
    placing.setup = {77, 133000000000000002ull};
    for (const RunRecord& r : {started_run(), ended, timed_out, kept, placing})
        EXPECT_EQ(current(encode_run_record(r)), r) << encode_run_record(r);
    EXPECT_TRUE(encode_run_record(kept).starts_with("quarn-game run 2\nstep\tregister\tdoing\n"));

    const std::string text = encode_run_record(kept);
    const auto with = [&](std::string_view line, std::string_view instead) {
        std::string t = text;
        t.replace(t.find(line), line.size(), instead);
        return t;
    };
    const auto without = [&](std::string_view line) { return with(line, ""); };
    const struct {
        const char* name;
        std::string text;
    } broken[] = {
        {"cut short", text.substr(0, text.size() - 2)},
        {"without its end", without("end\n")},
        {"line after the end", text + "repair\t0\n"},
        {"no step", without("step\tregister\tdoing\n")},
        {"a step without its state", with("step\tregister\tdoing\n", "step\tregister\n")},
        {"unknown step", with("step\tregister\tdoing\n", "step\tdone\tdoing\n")},
        {"unknown state", with("step\tregister\tdoing\n", "step\tregister\tdone\n")},
        {"no copy id past the place", without("copy id\t1124073472\t42\n")},
        {"no digest past the place", without("record\t" + std::string(64, 'a') + "\n")},
        {"a step twice", with("step\tregister\tdoing\n", "step\tregister\tdoing\nstep\tregister\tdoing\n")},
        {"short digest", with(std::string(64, 'a'), "abc")},
        {"digest not hexadecimal", with(std::string(64, 'a'), std::string(64, 'g'))},
        {"digest in capitals", with(std::string(64, 'a'), std::string(64, 'A'))},
        {"exit code past 32 bits", with("exit code\t0\n", "exit code\t4294967296\n")},
        {"empty folder", with("folder\tC:\\Games\\QUARN GAME 100%25%09x\n", "folder\t\n")},
        {"a copy not named as one", with("QuarnGame-previous-00112233", "QuarnGame-previous-0011223X")},
        {"unknown line", with("repair\t1\n", "repair\t1\nwhat\t1\n")},
    };
    for (const auto& b : broken) {
        const KeptRecord read = read_run_record(b.text);
        EXPECT_EQ(read.form, KeptRecord::Form::Damaged) << b.name;
    }
}

// The forms a setup's key may hold: each is told apart, and only the current ones are acted on.
TEST(RunRecordTest, EveryFormIsToldApart) {
    using Form = KeptRecord::Form;
    const std::string run2 = encode_run_record(started_run());
    const struct {
        const char* name;
        std::string text;
        Form form;
        const char* copy_or_header;
    } cases[] = {
        {"the current form", run2, Form::Current, ""},
        {"the copy's path alone, as the earliest setup wrote it", kCopy, Form::CopyPathAlone, kCopy.c_str()},
        {"the same with a line end", kCopy + "\r\n", Form::CopyPathAlone, kCopy.c_str()},
        {"a later version's", "quarn-game run 3\nstep\tsomething new\nend\n", Form::Later, "quarn-game run 3"},
        {"a header of its own", "another setup\n", Form::Later, "another setup"},
        {"a path of something else alone", "C:\\Windows\\Temp\\x", Form::Later, "C:\\Windows\\Temp\\x"},
        {"empty", "", Form::Damaged, ""},
        {"the current header, body cut short", run2.substr(0, 40), Form::Damaged, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KeptRecord read = read_run_record(c.text);
        EXPECT_EQ(read.form, c.form);
        if (c.form == Form::CopyPathAlone) {
            EXPECT_EQ(read.copy, c.copy_or_header);
        }
        if (c.form == Form::Later) {
            EXPECT_EQ(read.header, c.copy_or_header);
        }
    }
}

// The first form ("quarn-game run 1") is read into the steps of the current one, so that its run is taken up
// as it would have been.
TEST(RunRecordTest, TheFirstFormIsReadAsTheStepItStoodFor) {
    const std::string body = "folder\tC:\\Games\\QUARN GAME\nfolder existed\t1\nfolder id\t7\t8\ncopy\t" + kCopy +
                             "\ncopy id\t7\t9\nrecord\t" + std::string(64, 'b') +
                             "\nrepair\t0\nsetup\t11\t12\ninstaller\t13\t14\n";
    const struct {
        const char* step;
        const char* extra;
        RunStep as;
        StepState state;
    } cases[] = {
        {"copying", "", RunStep::CopyAside, StepState::Doing},
        {"copied", "", RunStep::Installer, StepState::Doing},
        {"started", "", RunStep::Installer, StepState::Doing},
        {"ended", "exit code\t0\n", RunStep::Installer, StepState::Doing},
        {"kept", "exit code\t0\nexe\t4\t5\t6\n", RunStep::Register, StepState::Doing},
        {"finished", "exit code\t0\n", RunStep::Drop, StepState::Doing},
        {"restored", "exit code\t2\n", RunStep::Place, StepState::Undoing},
        {"dropped", "", RunStep::Place, StepState::Undoing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const std::string text = "quarn-game run 1\nstep\t" + std::string(c.step) + "\n" + body + c.extra + "end\n";
        const auto run = current(text);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->step, c.as);
        EXPECT_EQ(run->state, c.state);
        EXPECT_EQ(run->folder, "C:\\Games\\QUARN GAME");
        EXPECT_EQ(run->copy_id, (FileIdentity{7, 9}));
        EXPECT_EQ(run->installer, (ProcessMark{13, 14}));
        // Written again, it is the current form, and reads back the same.
        EXPECT_EQ(current(encode_run_record(*run)), run);
    }
    // Its identities and digest were there from its first step on.
    EXPECT_FALSE(
        current("quarn-game run 1\nstep\tcopying\nfolder\tC:\\x\nfolder existed\t1\ncopy\t" + kCopy + "\nend\n"));
}

TEST(RunRecordTest, NextStartFinishesOrUndoesWhatTheRunWouldHave) {
    const struct {
        const char* name;
        RunStep step;
        StepState state;
        bool installer_started;
        std::optional<std::int32_t> exit_code;
        const char* end_error;
        TakeUp take_up;
        Found found;
    } cases[] = {
        // Cut short before the installer: only the copy goes.
        {"placing the copy",
         RunStep::Place,
         StepState::Doing,
         false,
         {},
         "",
         {true, RunStep::Place},
         Found::UnfinishedCopy},
        {"copying aside",
         RunStep::CopyAside,
         StepState::Doing,
         false,
         {},
         "",
         {true, RunStep::CopyAside},
         Found::UnfinishedCopy},
        // Its start may have been cut short before the journal heard of it.
        {"about to start the installer",
         RunStep::Installer,
         StepState::Doing,
         false,
         {},
         "",
         {true, RunStep::Installer},
         Found::DidNotFinish},
        {"installer running when the setup ended",
         RunStep::Installer,
         StepState::Doing,
         true,
         {},
         "",
         {true, RunStep::Installer},
         Found::DidNotFinish},
        {"installer failed",
         RunStep::Installer,
         StepState::Doing,
         true,
         2,
         "",
         {true, RunStep::Installer},
         Found::DidNotFinish},
        {"installer timed out",
         RunStep::Installer,
         StepState::Doing,
         true,
         {},
         "timed out",
         {true, RunStep::Installer},
         Found::DidNotFinish},
        // Its end with 0 is recorded: judged by its effect, never taken for a run cut short.
        {"installer ended with 0",
         RunStep::Installer,
         StepState::Doing,
         true,
         0,
         "",
         {false, RunStep::Check},
         Found::EndedWithZero},
        {"effect being checked",
         RunStep::Check,
         StepState::Doing,
         true,
         0,
         "",
         {false, RunStep::Check},
         Found::EndedWithZero},
        // The run decided to put it back: that goes on, whatever the effect shows now.
        {"put back cut short",
         RunStep::Installer,
         StepState::Undoing,
         true,
         0,
         "",
         {true, RunStep::Installer},
         Found::DidNotFinish},
        {"the installer never started",
         RunStep::Installer,
         StepState::Undoing,
         false,
         {},
         "could not start",
         {true, RunStep::Installer},
         Found::CopyLeft},
        {"copy going after a failure",
         RunStep::Place,
         StepState::Undoing,
         true,
         2,
         "",
         {true, RunStep::Place},
         Found::CopyLeft},
        // The success is recorded: finished, never undone.
        {"being registered",
         RunStep::Register,
         StepState::Doing,
         true,
         0,
         "",
         {false, RunStep::Register},
         Found::Succeeded},
        {"being cleaned up",
         RunStep::Legacy,
         StepState::Doing,
         true,
         0,
         "",
         {false, RunStep::Legacy},
         Found::Succeeded},
        {"copy going after a success",
         RunStep::Drop,
         StepState::Doing,
         true,
         0,
         "",
         {false, RunStep::Drop},
         Found::CopyLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRecord r = started_run();
        r.step = c.step;
        r.state = c.state;
        if (!c.installer_started) r.installer = {};
        r.exit_code = c.exit_code;
        r.end_error = c.end_error;
        EXPECT_EQ(take_up_at_start(r), c.take_up);
        EXPECT_EQ(found_at_start(r), c.found);
        EXPECT_EQ(success_recorded(r), c.step >= RunStep::Register);
    }
}

TEST(RunRecordTest, OnlyTheUndosThatChangeSomethingAreWritten) {
    RunRecord r = started_run();
    EXPECT_TRUE(undo_changes(RunStep::Place, r));
    EXPECT_FALSE(undo_changes(RunStep::CopyAside, r));
    EXPECT_TRUE(undo_changes(RunStep::Installer, r));
    EXPECT_FALSE(undo_changes(RunStep::Check, r));
    // An installer that was never started left nothing to put back; one whose start was not heard of may have.
    r.installer = {};
    EXPECT_TRUE(undo_changes(RunStep::Installer, r));
    r.end_error = "the installer could not be started: not a program";
    EXPECT_FALSE(undo_changes(RunStep::Installer, r));
}

TEST(RunRecordTest, TheLogSaysWhyARunIsPutBack) {
    RunRecord r = started_run();
    EXPECT_EQ(restore_reason(r),
              "its installer (process 4343) was still running when the setup ended, and was ended with it; the "
              "installation may be half-written");
    r.exit_code = 2;
    EXPECT_EQ(restore_reason(r), "its installer exited with code 2");
    r.exit_code = 0;
    EXPECT_EQ(restore_reason(r), "its installer exited with code 0, but the update does not show its effect");
    r.exit_code.reset();
    r.end_error = "timed out after 1800s (stuck / no response)";
    EXPECT_EQ(restore_reason(r), "its installer did not finish: timed out after 1800s (stuck / no response)");
    r.end_error.clear();
    r.installer = {};
    EXPECT_EQ(restore_reason(r), "the setup ended before its installer's start was known");
}

TEST(RunRecordTest, OnlyARecordThisSetupCanReadNamesItsCopy) {
    const std::string name = "QuarnGame-previous-00112233445566778899aabbccddeeff";
    EXPECT_TRUE(is_copy_folder_name(name));
    EXPECT_FALSE(is_copy_folder_name("QuarnGame-previous-00112233445566778899AABBCCDDEEFF"));
    EXPECT_FALSE(is_copy_folder_name("QuarnGame-previous-00112233445566778899aabbccddeef"));
    EXPECT_FALSE(is_copy_folder_name("QuarnGame-previous-00112233445566778899aabbccddeeff0"));
    EXPECT_EQ(named_copy(read_run_record(encode_run_record(started_run()))), name);
    EXPECT_EQ(named_copy(read_run_record(kCopy)), name);
    // A record it cannot read may name any copy: none counts as unnamed then.
    EXPECT_EQ(named_copy(read_run_record("quarn-game run 7\nwhere\t" + kCopy + "\n")), std::nullopt);
    EXPECT_EQ(named_copy(read_run_record(encode_run_record(started_run()).substr(0, 60))), std::nullopt);
}

}  // namespace
