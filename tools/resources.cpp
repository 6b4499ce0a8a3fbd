// Placeholder until the resource builder lands: builds carry no resources.
#include "tools/resources.h"

bool validate_icon_file(const std::string&, std::string*) { return true; }

bool build_resource_object(const ResourceInputs&, const std::string&, const std::string&,
                           std::string* object_path, std::string*) {
    object_path->clear();
    return true;
}
