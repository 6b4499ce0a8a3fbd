// The packer allows the flag only for a cache specification that holds a
// run-unique variable ({PID}, {RANDOM}, {TIME}, {TIME_US}), so no other run
// shares the folder.
#include "launcher/remove_after_run.h"

#include "build/config_block.h"
#include "build/identity.h"
#include "paths/remove_unused_folder.h"
#include "paths/target_path.h"

void remove_after_run()
{
    if ((BUILD_FLAGS & CONFIG_FLAG_REMOVE_AFTER_RUN) == 0) return;
    remove_unused_folder(target_directory);
}
