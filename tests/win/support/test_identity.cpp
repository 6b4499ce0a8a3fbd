// Fixed build values for test programs, which are not made by the packer.
#include "build/identity.h"

extern "C" const uint8_t PAYLOAD_ARCHIVE[16] = {0};
extern "C" const uint64_t PAYLOAD_ARCHIVE_SIZE = sizeof PAYLOAD_ARCHIVE;
extern "C" const wchar_t CACHE_SPEC[] = L"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}";
extern "C" const wchar_t BUILD_COMPANY[] = L"Brindlewick";
extern "C" const wchar_t BUILD_PRODUCT[] = L"Quillfen";
extern "C" const wchar_t BUILD_VERSION[] = L"0.1.1.0";
extern "C" const wchar_t BUILD_FILE_VERSION[] = L"0.1.1.0";
extern "C" const wchar_t BUILD_PRODUCT_VERSION[] = L"0.1.1.0";
extern "C" const wchar_t BUILD_DIGEST[] = L"b7kq2mxa4rtd";
extern "C" const uint32_t BUILD_FLAGS = 0;
