// The setup ended at every step of its journal, and inside the steps that take long, then started again.
// Whatever moment it died at, the next start leaves the old installation exactly or the new one exactly
// (every name, byte and attribute of the folder, every value of the uninstall entry), no copy of it and no
// child of the dead run, and never takes back a success the run had recorded. The test build ends itself
// at a named point (QUARN_TEST_END_AT), at once and with nothing tidied, as a crash or a power cut would.
// One scenario a ctest entry, each in a prefix of its own: an update, a first install, an --install over
// an installation, and an update whose installer fails.
#include <gtest/gtest.h>

#include <span>

#include "e2e_update_util.h"

namespace {

using namespace startup_test;

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

constexpr const wchar_t* kFolder = L"C:\\Games\\Every Step";
constexpr long kEnded = 86;  // the test build's exit code at the point it was told to end at
// The children a run starts; none may outlive the setup that started it.
constexpr const wchar_t* kChildren[] = {L"QuarnGame-inner-setup.exe", L"attrib.exe"};

enum class Left { Old, New };

struct Case {
    const char* point;                   // "<point>:<n>": where the run ends
    Left left;                           // what the next start leaves
    const char* key;                     // a line of the journal as the run left it ("": none is left)
    bool over_installation = false;      // only where there is an installation to copy and put back
    const char* next_ends_at = nullptr;  // the next start ends as well, there; a third one then runs
};

// The journal's writes in a run that succeeds: 1 place the copy, 2 copy aside, 3 run the installer, 4 its
// start, 5 its end, 6 check the effect, 7 register (the success is recorded), 8 legacy clean-up, 9 drop the
// copy, 10 the journal cleared. Each is met just before and just after it is written; the one child, the
// installer, is met as soon as it is made.
const Case kCases[] = {
    {"before journal:1", Left::Old, ""},
    {"after journal:1", Left::Old, "step\tplace\tdoing\n"},
    {"before journal:2", Left::Old, "step\tplace\tdoing\n"},
    {"after journal:2", Left::Old, "step\tcopy\tdoing\n"},
    {"copy file:2", Left::Old, "step\tcopy\tdoing\n", true},
    {"before journal:3", Left::Old, "step\tcopy\tdoing\n"},
    {"after journal:3", Left::Old, "step\tinstaller\tdoing\n"},
    {"child made:1", Left::Old, "step\tinstaller\tdoing\n"},
    {"before journal:4", Left::Old, "step\tinstaller\tdoing\n"},
    {"after journal:4", Left::Old, "\ninstaller\t"},
    // The installer has ended, and the run has not yet recorded how: it is put back.
    {"before journal:5", Left::Old, "\ninstaller\t"},
    // ...and the next start, putting it back, ends half-way: the one after it finishes.
    {"before journal:5", Left::Old, "\ninstaller\t", true, "put back file:1"},
    // Its end with 0 is recorded: from here on the update is never taken back.
    {"after journal:5", Left::New, "\nexit code\t0\n"},
    {"before journal:6", Left::New, "\nexit code\t0\n"},
    {"after journal:6", Left::New, "step\tcheck\tdoing\n"},
    {"before journal:7", Left::New, "step\tcheck\tdoing\n"},
    {"after journal:7", Left::New, "step\tregister\tdoing\n"},
    {"before journal:8", Left::New, "step\tregister\tdoing\n"},
    {"after journal:8", Left::New, "step\tlegacy clean-up\tdoing\n"},
    {"before journal:9", Left::New, "step\tlegacy clean-up\tdoing\n"},
    {"after journal:9", Left::New, "step\tdrop\tdoing\n"},
    {"before journal:10", Left::New, "step\tdrop\tdoing\n"},
    {"after journal:10", Left::New, ""},
};

// A run that fails: its installer writes everything, then exits with 2. The journal's writes: 1 to 5 as
// above (the end with 2), 6 the installer's step undone (the installation put back), 7 the copy's place
// undone, 8 the journal cleared. Whatever the moment, the old installation is left.
const Case kFailedCases[] = {
    {"before journal:1", Left::Old, ""},
    {"after journal:1", Left::Old, "step\tplace\tdoing\n"},
    {"after journal:2", Left::Old, "step\tcopy\tdoing\n"},
    {"after journal:3", Left::Old, "step\tinstaller\tdoing\n"},
    {"after journal:4", Left::Old, "\ninstaller\t"},
    {"after journal:5", Left::Old, "\nexit code\t2\n"},
    {"after journal:6", Left::Old, "step\tinstaller\tundoing\n"},
    // In the middle of the run's own putting back, and then of the next start's.
    {"put back file:2", Left::Old, "step\tinstaller\tundoing\n"},
    {"put back file:2", Left::Old, "step\tinstaller\tundoing\n", true, "put back file:1"},
    {"before journal:7", Left::Old, "step\tinstaller\tundoing\n"},
    {"after journal:7", Left::Old, "step\tplace\tundoing\n"},
    {"before journal:8", Left::Old, "step\tplace\tundoing\n"},
    {"after journal:8", Left::Old, ""},
};

struct Scenario {
    std::vector<std::string> args;
    bool installed = false;  // a 3.3.2 installation is there before the run
    const char* setup = "QUARN_SETUP_TESTHOOKS";
    bool fails = false;  // its installer fails: the run puts the old installation back
};

struct State {
    Tree tree;
    Values entry;
    bool folder = false;
    bool operator==(const State&) const = default;
};

State state_now() { return {tree_of(kFolder), key_values(HKEY_LOCAL_MACHINE, kNewEntry), path_exists(kFolder)}; }

State plant_before(const Scenario& s) {
    if (s.installed) {
        plant(kFolder);
    } else {
        use_prefix_local_profile();
        std::error_code ec;
        fs::remove_all(kFolder, ec);
        remove_key(HKEY_LOCAL_MACHINE, kNewEntry);
    }
    return state_now();
}

std::string journal() {
    return value_of(HKEY_LOCAL_MACHINE, "Software\\QUARN GAME Setup", "PreviousCopy").value_or("");
}

// Runs a test build, ending at `point` when one is given. Its exit code.
long run_ending_at(const std::vector<std::string>& args, const char* point,
                   const char* setup = "QUARN_SETUP_TESTHOOKS") {
    SetEnvironmentVariableW(L"QUARN_TEST_END_AT", point ? widen(point).c_str() : nullptr);
    const long code = run_program(build_file(setup), args);
    SetEnvironmentVariableW(L"QUARN_TEST_END_AT", nullptr);
    return code;
}

// Every child of the ended run is gone (its end may take the system a moment).
void expect_no_child_left() {
    for (const wchar_t* image : kChildren) {
        OwnedHandle child = find_process(image);
        if (!child) continue;
        const bool ended = WaitForSingleObject(child.get(), 10000) == WAIT_OBJECT_0;
        EXPECT_TRUE(ended) << path_text(image) << " outlived the setup";
        if (!ended) TerminateProcess(child.get(), 1);
    }
}

// The next start, which has no folder to install into: it only deals with what the run before left.
void next_start(const Case& c) {
    if (c.next_ends_at) {
        ASSERT_EQ(run_ending_at({"--update", "--dir="}, c.next_ends_at), kEnded)
            << "the next start did not end at " << c.next_ends_at;
        expect_no_child_left();
    }
    EXPECT_EQ(run_ending_at({"--update", "--dir="}, nullptr), 0);
}

void run_every_step(const Scenario& s) {
    // The run undisturbed: what it leaves is the new installation (or, when it fails, the old one).
    const State old_state = plant_before(s);
    ASSERT_EQ(run_ending_at(s.args, nullptr, s.setup), 0) << ::testing::PrintToString(log_from(5));
    const State new_state = state_now();
    ASSERT_EQ(new_state == old_state, s.fails);
    ASSERT_TRUE(copies_left().empty());
    // And no point of the table lies beyond its end.
    plant_before(s);
    const char* beyond = s.fails ? "before journal:9" : "before journal:11";
    EXPECT_EQ(run_ending_at(s.args, beyond, s.setup), 0) << "the journal has more writes than the table";

    for (const Case& c : s.fails ? std::span<const Case>(kFailedCases) : std::span<const Case>(kCases)) {
        if (c.over_installation && !s.installed) continue;
        SCOPED_TRACE(std::string(c.point) + (c.next_ends_at ? std::string(", then ") + c.next_ends_at : ""));
        plant_before(s);
        ASSERT_EQ(run_ending_at(s.args, c.point, s.setup), kEnded) << "the run did not end there";
        const std::string left = journal();
        if (*c.key)
            EXPECT_TRUE(contains(left, c.key)) << left;
        else
            EXPECT_EQ(left, "");
        expect_no_child_left();

        next_start(c);
        const State now = state_now();
        const State& expected = c.left == Left::Old ? old_state : new_state;
        EXPECT_TRUE(now == expected) << "the installation is not the " << (c.left == Left::Old ? "old" : "new")
                                     << " one exactly (it is "
                                     << (now == old_state   ? "the old one"
                                         : now == new_state ? "the new one"
                                                            : "neither")
                                     << "): " << ::testing::PrintToString(log_from(5));
        EXPECT_TRUE(copies_left().empty()) << ::testing::PrintToString(copies_left());
    }
}

TEST(EveryStep, Update) { run_every_step({{"--update", "--dir=C:\\Games\\Every Step"}, true}); }

TEST(EveryStep, FirstInstall) { run_every_step({{"--install", "--dir=C:\\Games\\Every Step"}, false}); }

TEST(EveryStep, InstallOverAnInstallation) { run_every_step({{"--install", "--dir=C:\\Games\\Every Step"}, true}); }

TEST(EveryStep, FailedUpdate) {
    run_every_step({{"--update", "--dir=C:\\Games\\Every Step"}, true, "QUARN_SETUP_TESTHOOKS_LATE2", true});
}

}  // namespace
