#include "tools/image/launcher_resources.h"

#include "format/splash_image.h"
#include "tools/image/res_icon.h"
#include "tools/image/res_manifest.h"
#include "tools/image/res_version.h"

static const uint16_t NEUTRAL_LANGUAGE = 0;

bool collect_launcher_resources(const ResourceInputs& in, std::vector<ResourceItem>* items, std::string* error) {
    items->clear();
    if (!in.icon.empty()) {
        std::vector<IconImage> images;
        std::string reason;
        if (!parse_icon_bytes(in.icon, &images, &reason)) {
            *error = in.icon_name + ": " + reason;
            return false;
        }
        for (size_t i = 0; i < images.size(); i++) {
            const uint8_t* image = in.icon.data() + images[i].offset;
            items->push_back({RT_ICON, uint16_t(i + 1), NEUTRAL_LANGUAGE,
                              std::vector<uint8_t>(image, image + images[i].size)});
        }
        items->push_back({RT_GROUP_ICON, 1, NEUTRAL_LANGUAGE, make_icon_group(images)});
    }
    if (!in.splash.empty()) items->push_back({SPLASH_RESOURCE_TYPE, SPLASH_RESOURCE_ID, NEUTRAL_LANGUAGE, in.splash});
    std::vector<uint8_t> version;
    if (!build_version_block(in, &version, error)) return false;
    items->push_back({RT_VERSION, 1, NEUTRAL_LANGUAGE, version});
    const uint8_t* manifest = (const uint8_t*)APPLICATION_MANIFEST;
    items->push_back({RT_MANIFEST, 1, NEUTRAL_LANGUAGE,
                      std::vector<uint8_t>(manifest, manifest + APPLICATION_MANIFEST_BYTES)});
    return true;
}
