// The icon file a launcher build carries: read and checked.
#include "tools/image/resources.h"

#include "tools/support/whole_file.h"

bool load_icon(const std::string& path, std::vector<uint8_t>* bytes,
               std::vector<IconImage>* images, std::string* reason) {
    return read_whole_file(path, bytes, reason) && parse_icon_bytes(*bytes, images, reason);
}

bool validate_icon_file(const std::string& path, std::string* error) {
    std::vector<uint8_t> bytes;
    std::vector<IconImage> images;
    return load_icon(path, &bytes, &images, error);
}
