// Which way a child comes into a job that ends with the setup, by the Windows build.
#include "runtime/processes/child_job.h"

ChildJobEntry child_job_entry(std::uint32_t build) {
    return build >= JOB_LIST_FIRST_BUILD ? ChildJobEntry::AtBirth : ChildJobEntry::InsideSetupJob;
}
