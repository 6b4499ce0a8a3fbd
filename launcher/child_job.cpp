#include "launcher/child_job.h"

// Never closed: its close at the launcher's end is what ends the child.
static HANDLE launcher_job;

static HANDLE made_launcher_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

bool put_in_launcher_job(HANDLE process) {
    HANDLE job = launcher_job != nullptr ? launcher_job : made_launcher_job();
    if (job == nullptr) return false;
    if (!AssignProcessToJobObject(job, process)) {
        // Windows before 8 puts a process in one job only; a job the
        // launcher was started in may also forbid what this one needs.
        if (job != launcher_job) CloseHandle(job);
        return false;
    }
    launcher_job = job;
    return true;
}
