#pragma once
// How a child the setup starts comes to be in a job that ends with the setup, with no moment outside it (a
// setup that died in that moment would leave the child held, or running, for good). From Windows 10 on the
// child is made inside its own job (PROC_THREAD_ATTRIBUTE_JOB_LIST). Before, the setup first puts itself in
// a job that ends with it, which every child is then born in; the child joins a job of its own inside it
// before it runs. Portable: the Windows side reads the build.
#include <cstdint>

enum class ChildJobEntry {
    AtBirth,         // made inside its own job
    InsideSetupJob,  // born in the setup's own job, then put in its own
};
// The first build with PROC_THREAD_ATTRIBUTE_JOB_LIST: Windows 10's first release.
inline constexpr std::uint32_t JOB_LIST_FIRST_BUILD = 10240;

// build: the Windows build number, 0 when it could not be read (then the way every supported Windows has).
ChildJobEntry child_job_entry(std::uint32_t build);
