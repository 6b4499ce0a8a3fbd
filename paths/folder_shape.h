// Whether a folder name is one that a cache spec's last component can
// produce: literal text equal (ASCII case aside, as the file system sees
// it), {COMPANY} and {PRODUCT} equal to this build's values, {VERSION} and
// {FILE_VERSION} four numbers, {BUILD} twelve characters of a-z and 2-7,
// {PID} a process id, {RANDOM} eleven characters of A-Z a-z 0-9 - _, {TIME}
// a decimal time, {TIME_US} six digits. Any other variable gives no shape:
// nothing matches it. The launcher removes only folders of its own shape, so
// a user's "1.0.0.0 backup" beside "1.0.0.0" is never taken for a version.
// Pure.
#pragma once

#include <stddef.h>

struct ShapeValues {
    const wchar_t* company;
    const wchar_t* product;
};

bool name_has_shape(const wchar_t* name, const wchar_t* component, size_t component_units,
                    const ShapeValues* values);

// The last component of a cache spec: its start and length, trailing
// separators left out; false when the cache spec has no separator before it.
bool last_component_of(const wchar_t* cache_spec, size_t* start, size_t* units);
