#include "runtime/child_job.h"

ChildJobEntry child_job_entry(std::uint32_t build) {
    return build >= JOB_LIST_FIRST_BUILD ? ChildJobEntry::AtBirth : ChildJobEntry::InsideSetupJob;
}
