# The step that points a linked launcher image's load-configuration entry at
# its structure (tools/load_config/): a program of the build machine, so this
# cross tree compiles it with the host's compiler. Sets ORVANE_LOAD_CONFIG_STEP
# (the program) for cmake/launcher_image.cmake.
find_program(ORVANE_HOST_CXX NAMES c++ g++ REQUIRED)
set(ORVANE_LOAD_CONFIG_STEP "${CMAKE_BINARY_DIR}/host-steps/point_load_config")
set(ORVANE_LOAD_CONFIG_STEP_SOURCES
  ${CMAKE_SOURCE_DIR}/tools/load_config/main.cpp
  ${CMAKE_SOURCE_DIR}/tools/load_config/point_load_config.cpp
  ${CMAKE_SOURCE_DIR}/tools/image/image_checksum.cpp)
# Every header it may reach: a change to the shared layout rebuilds it.
file(GLOB ORVANE_LOAD_CONFIG_STEP_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/format/*.h ${CMAKE_SOURCE_DIR}/tools/load_config/*.h
  ${CMAKE_SOURCE_DIR}/tools/image/image_checksum.h ${CMAKE_SOURCE_DIR}/tools/cli/exit_codes.h)
add_custom_command(OUTPUT ${ORVANE_LOAD_CONFIG_STEP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-steps
  COMMAND ${ORVANE_HOST_CXX} -std=c++17 -O2 -Wall -Wextra -Wshadow -Wundef
    $<$<BOOL:${ORVANE_WERROR}>:-Werror> -I${CMAKE_SOURCE_DIR} -o ${ORVANE_LOAD_CONFIG_STEP} ${ORVANE_LOAD_CONFIG_STEP_SOURCES}
  DEPENDS ${ORVANE_LOAD_CONFIG_STEP_SOURCES} ${ORVANE_LOAD_CONFIG_STEP_HEADERS}
  COMMAND_EXPAND_LISTS
  COMMENT "Build step point_load_config (host)")
