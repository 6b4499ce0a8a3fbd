// The resources every launcher carries, in the neutral language: the icon
// images and their group (when there is an icon), the splash bitmap (when
// there is one), the version block and the application manifest.
#pragma once

#include <string>
#include <vector>

#include "format/pe_format.h"
#include "tools/image/resource_section.h"
#include "tools/image/resources.h"

// False with a one-line error (naming the icon file when it is at fault).
bool collect_launcher_resources(const ResourceInputs& in, std::vector<ResourceItem>* items, std::string* error);
