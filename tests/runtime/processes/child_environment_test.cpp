// What a child program is given, from the machine's variables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/processes/child_environment.h"

namespace {

const ChildPlaces kWork{"C:\\Windows\\System32", "C:\\Windows", "C:\\Windows\\SystemTemp\\QuarnGame-work-1"};
const std::string kPath = "C:\\Windows\\System32;C:\\Windows;C:\\Windows\\System32\\Wbem";

// A machine as Windows builds its block for no user: names in their usual spelling, not in order.
const std::vector<std::string> kMachine = {
    "windir=C:\\Windows",
    "Path=C:\\Windows\\system32;C:\\Windows;C:\\Program Files\\Vendor\\bin",
    "TEMP=C:\\Windows\\TEMP",
    "TMP=C:\\Windows\\TEMP",
    "ComSpec=C:\\Windows\\system32\\cmd.exe",
    "PSModulePath=%ProgramFiles%\\WindowsPowerShell\\Modules;C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\Modules",
    "SystemRoot=C:\\Windows",
    "USERPROFILE=C:\\Windows\\system32\\config\\systemprofile",
};

}  // namespace

TEST(ChildEnvironment, TheMachinesVariablesWithTheSystemsPathAndTheGivenTemp) {
    struct Case {
        const char* what;
        std::vector<std::string> machine;
        ChildPlaces places;
        std::vector<std::string> want;
    };
    const ChildPlaces no_work{kWork.system_folder, kWork.windows_folder, std::nullopt};
    const Case cases[] = {
        {"a Windows machine",
         kMachine,
         kWork,
         {"ComSpec=C:\\Windows\\system32\\cmd.exe", "Path=" + kPath,
          "PSModulePath=%ProgramFiles%\\WindowsPowerShell\\Modules;C:\\Windows\\system32\\WindowsPowerShell\\v1."
          "0\\Modules",
          "SystemRoot=C:\\Windows", "TEMP=" + *kWork.temp, "TMP=" + *kWork.temp,
          "USERPROFILE=C:\\Windows\\system32\\config\\systemprofile", "windir=C:\\Windows"}},
        {"no working folder: the machine's own temporary folder",
         {"TEMP=D:\\MachineTemp", "tmp=D:\\MachineTemp"},
         no_work,
         {"ComSpec=C:\\Windows\\System32\\cmd.exe", "Path=" + kPath, "SystemRoot=C:\\Windows", "TEMP=D:\\MachineTemp",
          "tmp=D:\\MachineTemp", "windir=C:\\Windows"}},
        {"nothing from the machine: the few a program needs, from the folders",
         {},
         no_work,
         {"ComSpec=C:\\Windows\\System32\\cmd.exe", "Path=" + kPath, "SystemRoot=C:\\Windows", "TEMP=C:\\Windows\\Temp",
          "TMP=C:\\Windows\\Temp", "windir=C:\\Windows"}},
        {"names in any case keep their spelling; a second entry of a name and entries of no name go",
         {"PATH=C:\\first", "path=C:\\second", "=C:=C:\\Users\\someone\\Downloads", "=ExitCode=00000001", "novalue",
          "Temp=C:\\x", "A_B=1", "AB=2", "empty="},
         kWork,
         {"AB=2", "A_B=1", "ComSpec=C:\\Windows\\System32\\cmd.exe", "empty=", "PATH=" + kPath,
          "SystemRoot=C:\\Windows", "Temp=" + *kWork.temp, "TMP=" + *kWork.temp, "windir=C:\\Windows"}},
    };
    for (const auto& c : cases) EXPECT_EQ(child_environment(c.machine, c.places), c.want) << c.what;
}
