# The zstd decoder for the launcher: common and decompress sources only, from
# Debian's source package unpacked by scripts/setup. No legacy formats, no
# assembly; freestanding, so its only outside symbols are the heap and the
# memory functions that our runtime supplies.
set(ZSTD_DIR "${ORVANE_DEPS}/zstd/lib")
if(NOT EXISTS "${ZSTD_DIR}/zstd.h")
  message(FATAL_ERROR "zstd sources not found in ${ZSTD_DIR}: run scripts/setup")
endif()
add_library(zstd_decoder STATIC
  ${ZSTD_DIR}/common/entropy_common.c
  ${ZSTD_DIR}/common/error_private.c
  ${ZSTD_DIR}/common/fse_decompress.c
  ${ZSTD_DIR}/common/zstd_common.c
  ${ZSTD_DIR}/common/xxhash.c
  ${ZSTD_DIR}/decompress/huf_decompress.c
  ${ZSTD_DIR}/decompress/zstd_ddict.c
  ${ZSTD_DIR}/decompress/zstd_decompress.c
  ${ZSTD_DIR}/decompress/zstd_decompress_block.c)
target_compile_definitions(zstd_decoder PRIVATE ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0
  ${ORVANE_ZSTD_DEFINES})
target_compile_options(zstd_decoder PRIVATE -O2 -ffreestanding -fno-stack-protector)
target_include_directories(zstd_decoder PRIVATE ${ZSTD_DIR}/common)
target_include_directories(zstd_decoder PUBLIC ${ZSTD_DIR})
