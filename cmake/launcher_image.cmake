# How every freestanding image of ours is linked: the kit's launcher images
# (by the custom link below) and the runtime's test image alike. No platform
# runtime, the runtime's entry, Vista as the oldest system (as the headers'
# orvane_windows_vista), the loader's protections, a fixed link time, and
# the stack and heap the launcher is written for. The subsystem is each
# image's own.
# --for-linker= is -Xlinker in one word: the comma of reserve,commit rules
# out -Wl, and a target's options would lose a repeated -Xlinker to CMake's
# de-duplication.
add_library(orvane_image_link_flags INTERFACE)
target_link_options(orvane_image_link_flags INTERFACE
  -nostdlib -Wl,-e,rt_start
  -Wl,--major-subsystem-version,6,--minor-subsystem-version,0
  -Wl,--major-os-version,6,--minor-os-version,0
  -Wl,--dynamicbase,--high-entropy-va,--nxcompat,--tsaware,--no-insert-timestamp
  --for-linker=--stack=8388608,4096 --for-linker=--heap=1048576,4096
  # Page-aligned sections can be mapped from the file as they are; at the
  # default 512 bytes Wine reads every section, the whole payload included,
  # into memory of its own on each start.
  -Wl,--file-alignment,4096)

include(${CMAKE_CURRENT_LIST_DIR}/load_config_step.cmake)

# orvane_launcher_image(TARGET OUTPUT SUBSYSTEM LIBRARY): links one prebuilt
# launcher image from the configuration block and LIBRARY (the launcher's
# code, or a benchmark's variant of it) with the decoder and zlib.
function(orvane_launcher_image target output subsystem library)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_CXX_COMPILER} -s -o ${output}
      $<TARGET_OBJECTS:orvane_config>
      # The decoder's heap calls resolve into the launcher's runtime, which
      # comes first: the group lets the linker go back for them.
      -Wl,--start-group $<TARGET_FILE:${library}> $<TARGET_FILE:zstd_decoder>
      ${CMAKE_FIND_ROOT_PATH}/lib/libz.a -lkernel32 -lgcc -Wl,--end-group
      # KERNEL32 is the only static import: the shell is loaded from the
      # system folder at run time. The load configuration is kept although
      # nothing refers to it; the step after the link names it in the
      # image's data directories, which binutils 2.40 leaves to us.
      -Wl,-u,rt_start -Wl,-u,_load_config_used -Wl,--subsystem,${subsystem}
      $<TARGET_PROPERTY:orvane_image_link_flags,INTERFACE_LINK_OPTIONS>
    COMMAND ${ORVANE_LOAD_CONFIG_STEP} ${output}
    DEPENDS ${ORVANE_LOAD_CONFIG_STEP} orvane_config ${library} zstd_decoder $<TARGET_OBJECTS:orvane_config>
    COMMAND_EXPAND_LISTS
    COMMENT "Launcher image ${output}")
  add_custom_target(${target} DEPENDS ${output})
endfunction()
