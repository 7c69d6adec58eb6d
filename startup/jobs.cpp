#include "startup/jobs.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "runtime/base/lock.h"
#include "runtime/environment/env.h"
#include "runtime/log/setup_log.h"
#include "runtime/log_bundle/log_bundle.h"
#include "stages/app/app.h"
#include "stages/app/silent_update.h"
#include "stages/driver/packet_filter.h"
#include "stages/wiresock/wiresock.h"
#include "startup/installed_products.h"

namespace {

std::atomic<int> g_running{0};

// The folder the last application job of this run installed into; empty after one that failed.
struct InstalledFolder {
    Lock lock;
    std::string folder;
};

InstalledFolder& installed() {
    static InstalledFolder* s = new InstalledFolder;  // jobs may still run as the process ends
    return *s;
}

void remember_installed(std::string folder) {
    const std::lock_guard hold(installed().lock);
    installed().folder = std::move(folder);
}

// Counts a job as running from before its thread starts until its function has returned.
struct RunningJob {
    RunningJob() { ++g_running; }
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;
    ~RunningJob() { --g_running; }
};

// The stages' page jobs, with what they installed recorded (a later --uninstall removes only that).
void wiresock_install_job(const PagePost& post) {
    const WireSockInstallResult result = install_wiresock(post);
    if (result.success) record_installed_product(InstalledPackage::WireSock);
    report_wiresock_done(post, result.success, result.message);
}

void packet_filter_job(const PagePost& post) {
    const FilterOutcome outcome = install_packet_filter(post, running_under_wine()).outcome;
    if (outcome == FilterOutcome::Installed) record_installed_product(InstalledPackage::PacketFilter);
    post(filter_final_script(outcome));
}

void run_job(JobKind kind, const std::string& dir, PagePost post) {
    switch (kind) {
        case JobKind::CheckWiresock: return run_wiresock_check(std::move(post));
        case JobKind::InstallWiresock: return wiresock_install_job(post);
        case JobKind::PurgeWiresock: return run_wiresock_purge(std::move(post));
        case JobKind::CheckSingbox: return run_singbox_probe(std::move(post));
        case JobKind::CheckFilter: return packet_filter_job(post);
        case JobKind::CheckFolder: return run_folder_check(dir, std::move(post));
        case JobKind::Install: return remember_installed(install_app(dir, std::move(post)).value_or(""));
        case JobKind::SaveLog: return run_log_bundle(std::move(post));
    }
}

// What a job's thread is given; the thread owns it.
struct JobStart {
    JobKind kind;
    std::string dir;
    PagePost post;
    EventProxy ended;
    std::unique_ptr<RunningJob> running;
};

DWORD WINAPI job_thread(void* start) {
    const std::unique_ptr<JobStart> job(static_cast<JobStart*>(start));
    run_job(job->kind, job->dir, std::move(job->post));
    job->running.reset();
    // After the job's last script line, and once it no longer counts as running: a close that waits for
    // it hears of its end.
    (void)post_event(job->ended, wizard_event::JobEnded{});
    return 0;
}

}  // namespace

void start_job_thread(JobKind kind, const std::string& dir, EventProxy proxy) {
    EventProxy ended{proxy.queue};
    auto job = std::make_unique<JobStart>(
        JobStart{kind, dir, script_sink(std::move(proxy)), std::move(ended), std::make_unique<RunningJob>()});
    // A thread of the system's own, detached at once: the library's would report a refusal by throwing,
    // and the product is built without exceptions.
    const HANDLE thread = CreateThread(nullptr, 0, job_thread, job.get(), 0, nullptr);
    if (!thread) return;  // No thread, no job: the page waits for an answer that does not come, as after a crash.
    job.release();
    CloseHandle(thread);
}

int running_jobs() { return g_running.load(); }

bool start_installed_app() {
    std::string folder;
    {
        const std::lock_guard hold(installed().lock);
        folder = installed().folder;
    }
    if (!folder.empty()) return start_application(folder);
    log_line("the application was not started: this run installed it nowhere");
    return true;
}
