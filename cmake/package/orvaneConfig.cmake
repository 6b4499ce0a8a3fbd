# find_package(orvane): the packer for the host as the imported executable
# orvane::pack, and orvane_add_onefile() to pack a target's folder into one
# launcher after the target is built.
#
# This file lies in <prefix>/lib/cmake/orvane; the packer in <prefix>/bin
# finds its kit in <prefix>/lib/orvane by itself. A project that builds for
# Windows with mingw-w64 on Linux runs the Linux packer (the Linux archive),
# one that builds on Windows runs orvane-pack.exe (the Windows archive).
if(CMAKE_VERSION VERSION_LESS 3.20)
  message(FATAL_ERROR "orvane's CMake package needs CMake 3.20 or later")
endif()
cmake_policy(VERSION 3.20)

get_filename_component(_orvane_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(CMAKE_HOST_WIN32)
  set(_orvane_pack "${_orvane_prefix}/bin/orvane-pack.exe")
else()
  set(_orvane_pack "${_orvane_prefix}/bin/orvane-pack")
endif()
if(NOT EXISTS "${_orvane_pack}")
  set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
  set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE
    "${_orvane_pack} not found: this orvane package holds no packer for this host (${CMAKE_HOST_SYSTEM_NAME}); "
    "take the archive made for it")
  return()
endif()

if(NOT TARGET orvane::pack)
  add_executable(orvane::pack IMPORTED)
  set_target_properties(orvane::pack PROPERTIES IMPORTED_LOCATION "${_orvane_pack}")
endif()
set(ORVANE_PACK_EXECUTABLE "${_orvane_pack}")
# For the functions, which a project may call from any folder of its own
# (variables and imported targets belong to the folder of find_package).
set_property(GLOBAL PROPERTY _ORVANE_PACK "${_orvane_pack}")

# Which of build's options are flags: from the packer's own help, which its
# one option table writes, so this file keeps no list of its own.
function(_orvane_read_flags)
  get_property(known GLOBAL PROPERTY _ORVANE_FLAGS SET)
  if(known)
    return()
  endif()
  get_property(pack GLOBAL PROPERTY _ORVANE_PACK)
  execute_process(COMMAND "${pack}" build --help OUTPUT_VARIABLE help RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "orvane: ${pack} build --help failed (${code})")
  endif()
  string(REPLACE "\n" ";" lines "${help}")
  set(flags "")
  set(values "")
  set(paths "")
  foreach(line IN LISTS lines)
    # "  --console           ..." is a flag, "  --level N           ..." takes
    # a value, "  --icon FILE  ..." a path.
    if(line MATCHES "^  (-[a-z], )?--([a-z-]+)( [A-Z]+)?  ")
      string(TOUPPER "${CMAKE_MATCH_2}" key)
      string(REPLACE "-" "_" key "${key}")
      if(NOT CMAKE_MATCH_3)
        list(APPEND flags ${key})
      else()
        list(APPEND values ${key})
        if(CMAKE_MATCH_3 STREQUAL " FILE" OR CMAKE_MATCH_3 STREQUAL " DIR")
          list(APPEND paths ${key})
        endif()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _ORVANE_FLAGS "${flags}")
  set_property(GLOBAL PROPERTY _ORVANE_VALUES "${values}")
  set_property(GLOBAL PROPERTY _ORVANE_PATHS "${paths}")
endfunction()

# orvane_add_onefile(<name> TARGET <target> COMPANY <s> PRODUCT <s> VERSION <v>
#   [APP_DIR <dir>] [MAIN <rel>] [CONSOLE] [ICON <file>] [CACHE_SPEC <spec>]
#   [OUTPUT <file>] [CONFIG <project file>] [<any other option of orvane-pack build> [<value>]])
#
# A target <name> that packs the app folder (the target's folder unless
# APP_DIR is given) into OUTPUT (default: <name>.exe in the current binary
# folder) after <target> is built, and again whenever a file of the folder
# is added, removed or changed. Options are named as the packer's with
# capitals and underscores: FILE_VERSION 1.2.3, REMOVE_OLDER_VERSIONS.
# APP_DIR and OUTPUT are taken relative to the current binary folder, other
# paths (ICON, CONFIG) relative to the current source folder.
function(orvane_add_onefile name)
  _orvane_read_flags()
  get_property(pack GLOBAL PROPERTY _ORVANE_PACK)
  get_property(flags GLOBAL PROPERTY _ORVANE_FLAGS)
  get_property(values GLOBAL PROPERTY _ORVANE_VALUES)
  get_property(paths GLOBAL PROPERTY _ORVANE_PATHS)
  # build's options that this function fills itself.
  list(REMOVE_ITEM values APP_DIR MAIN OUTPUT ARCHIVE)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "${flags}" "TARGET;APP_DIR;MAIN;OUTPUT;${values}" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvane_add_onefile(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS} "
      "(options: TARGET APP_DIR MAIN OUTPUT ${flags} ${values})")
  endif()
  foreach(required TARGET COMPANY PRODUCT VERSION)
    if(NOT DEFINED ARG_${required})
      message(FATAL_ERROR "orvane_add_onefile(${name}): ${required} is required")
    endif()
  endforeach()
  if(NOT TARGET ${ARG_TARGET})
    message(FATAL_ERROR "orvane_add_onefile(${name}): ${ARG_TARGET} is not a target")
  endif()

  if(DEFINED ARG_APP_DIR)
    get_filename_component(app_dir "${ARG_APP_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    set(main "$<TARGET_FILE_NAME:${ARG_TARGET}>")
  else()
    # The target's folder is packed whole, so it must be a folder of its
    # own: a build folder holds the build system's files too.
    get_target_property(runtime_dir ${ARG_TARGET} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT runtime_dir AND NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
      message(FATAL_ERROR "orvane_add_onefile(${name}): ${ARG_TARGET} is built into its build folder, which "
        "holds the build system's files too; give the target a RUNTIME_OUTPUT_DIRECTORY of its own, or APP_DIR")
    endif()
    set(app_dir "$<TARGET_FILE_DIR:${ARG_TARGET}>")
    set(main "$<TARGET_FILE_NAME:${ARG_TARGET}>")
  endif()
  if(DEFINED ARG_MAIN)
    set(main "${ARG_MAIN}")
  endif()
  if(DEFINED ARG_OUTPUT)
    get_filename_component(output "${ARG_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}.exe")
  endif()

  set(options "")
  foreach(key IN LISTS flags)
    if(ARG_${key})
      string(TOLOWER "--${key}" option)
      string(REPLACE "_" "-" option "${option}")
      list(APPEND options "${option}")
    endif()
  endforeach()
  # A path (ICON, CONFIG) is the source folder's, as everywhere in CMake, and
  # a change of its file packs again.
  set(inputs "")
  foreach(key IN LISTS values)
    if(DEFINED ARG_${key})
      string(TOLOWER "--${key}" option)
      string(REPLACE "_" "-" option "${option}")
      set(value "${ARG_${key}}")
      if(key IN_LIST paths)
        get_filename_component(value "${value}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND inputs "${value}")
      endif()
      list(APPEND options "${option}" "${value}")
    endif()
  endforeach()

  # The folder's listing with each file's digest, taken at every build and
  # written only when it changed: an added, removed or changed file re-packs,
  # an unchanged folder does not.
  set(listing "${CMAKE_CURRENT_BINARY_DIR}/${name}.files")
  add_custom_target(${name}_scan
    COMMAND "${CMAKE_COMMAND}" "-DFOLDER=${app_dir}" "-DLISTING=${listing}"
      -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/orvaneListFolder.cmake"
    BYPRODUCTS "${listing}"
    COMMENT "Listing the app folder of ${name}" VERBATIM)
  add_dependencies(${name}_scan ${ARG_TARGET})

  # The packer by its path, not as orvane::pack: a cross build would start
  # a target named in COMMAND through its emulator.
  add_custom_command(OUTPUT "${output}"
    COMMAND "${pack}" build --app-dir "${app_dir}" --main "${main}" -o "${output}" ${options}
    DEPENDS "${listing}" ${ARG_TARGET} "${pack}" ${inputs}
    COMMENT "Packing ${name}" VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${output}")
  add_dependencies(${name} ${name}_scan)
  set_target_properties(${name} PROPERTIES ORVANE_OUTPUT "${output}")
endfunction()
