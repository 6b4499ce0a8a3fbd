// The packer allows the flag only for a cache spec that holds a run-unique
// variable ({PID}, {RANDOM}, {TIME}, {TIME_US}), so no other run shares the
// folder.
#include "launcher/remove_after_run.h"

#include "format/config_block.h"
#include "identity/identity.h"
#include "launcher/retire_folder.h"
#include "launcher/sweep_siblings.h"
#include "paths/target_path.h"

void remove_ended_runs()
{
    if ((BUILD_FLAGS & CONFIG_FLAG_REMOVE_AFTER_RUN) == 0) return;
    sweep_siblings(ENDED_RUNS);
}

void remove_after_run()
{
    if ((BUILD_FLAGS & CONFIG_FLAG_REMOVE_AFTER_RUN) == 0) return;
    retire_folder(target_directory);
}
