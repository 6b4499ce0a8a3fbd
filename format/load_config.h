// The launcher image's load-configuration directory: its layout, and what
// the launcher puts in it, which the build's step (tools/load_config/)
// finds in a linked image to point the image's data directory at it. Pure:
// no system header.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The documented IMAGE_LOAD_CONFIG_DIRECTORY64 in full; the toolchain's
// header stops at SEHandlerCount and calls DependentLoadFlags Reserved1.
// Every field but Size and DependentLoadFlags is zero: no security cookie,
// no control-flow guard, nothing the system would act on.
struct LoadConfigDirectory64 {
    uint32_t Size;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint32_t GlobalFlagsClear;
    uint32_t GlobalFlagsSet;
    uint32_t CriticalSectionDefaultTimeout;
    uint64_t DeCommitFreeBlockThreshold;
    uint64_t DeCommitTotalFreeThreshold;
    uint64_t LockPrefixTable;
    uint64_t MaximumAllocationSize;
    uint64_t VirtualMemoryThreshold;
    uint64_t ProcessAffinityMask;
    uint32_t ProcessHeapFlags;
    uint16_t CSDVersion;
    uint16_t DependentLoadFlags;
    uint64_t EditList;
    uint64_t SecurityCookie;
    uint64_t SEHandlerTable;
    uint64_t SEHandlerCount;
    uint64_t GuardCFCheckFunctionPointer;
    uint64_t GuardCFDispatchFunctionPointer;
    uint64_t GuardCFFunctionTable;
    uint64_t GuardCFFunctionCount;
    uint32_t GuardFlags;
    uint16_t CodeIntegrityFlags;
    uint16_t CodeIntegrityCatalog;
    uint32_t CodeIntegrityCatalogOffset;
    uint32_t CodeIntegrityReserved;
    uint64_t GuardAddressTakenIatEntryTable;
    uint64_t GuardAddressTakenIatEntryCount;
    uint64_t GuardLongJumpTargetTable;
    uint64_t GuardLongJumpTargetCount;
    uint64_t DynamicValueRelocTable;
    uint64_t CHPEMetadataPointer;
    uint64_t GuardRFFailureRoutine;
    uint64_t GuardRFFailureRoutineFunctionPointer;
    uint32_t DynamicValueRelocTableOffset;
    uint16_t DynamicValueRelocTableSection;
    uint16_t Reserved2;
    uint64_t GuardRFVerifyStackPointerFunctionPointer;
    uint32_t HotPatchTableOffset;
    uint32_t Reserved3;
    uint64_t EnclaveConfigurationPointer;
    uint64_t VolatileMetadataPointer;
    uint64_t GuardEHContinuationTable;
    uint64_t GuardEHContinuationCount;
    uint64_t GuardXFGCheckFunctionPointer;
    uint64_t GuardXFGDispatchFunctionPointer;
    uint64_t GuardXFGTableDispatchFunctionPointer;
    uint64_t CastGuardOsDeterminedFailureMode;
    uint64_t GuardMemcpyFunctionPointer;
};

static_assert(offsetof(LoadConfigDirectory64, DependentLoadFlags) == 78, "documented layout");
static_assert(offsetof(LoadConfigDirectory64, GuardFlags) == 144, "documented layout");
static_assert(sizeof(LoadConfigDirectory64) == 320, "documented layout");

constexpr uint32_t LOAD_CONFIG_SIZE = sizeof(LoadConfigDirectory64);
constexpr uint16_t LOAD_CONFIG_DEPENDENT_LOAD_FLAGS = 0x800;   // LOAD_LIBRARY_SEARCH_SYSTEM32
// The structure's alignment in the image: its widest field's.
constexpr uint32_t LOAD_CONFIG_ALIGNMENT = alignof(uint64_t);

// The launcher's load configuration: the libraries its static imports pull
// in come from the system folder only. The image holds exactly these bytes
// (the struct has no padding: its size is the sum of its fields').
constexpr LoadConfigDirectory64 launcher_load_config()
{
    LoadConfigDirectory64 config{};
    config.Size = LOAD_CONFIG_SIZE;
    config.DependentLoadFlags = LOAD_CONFIG_DEPENDENT_LOAD_FLAGS;
    return config;
}
