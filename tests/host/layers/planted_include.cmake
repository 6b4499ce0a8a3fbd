# Copies the launcher's folders, checks that the copy passes, then plants
# one upward include per layer and checks that each copy is refused with a
# line naming the file.
set(FOLDERS format runtime report paths payload launcher identity tools)
set(PLANTS
  "runtime:report/fail.h"
  "report:paths/append.h"
  "paths:payload/archive.h"
  "payload:launcher/retire_folder.h"
  "identity:runtime/rt.h"
  "format:payload/staging.h"
  "tools:paths/append.h"
  "tools/cli:payload/extract.h")

function(check root expect_failure what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DORVANE_LAYER_ROOT=${root} -P ${ORVANE_SOURCE}/cmake/layers.cmake
                  RESULT_VARIABLE code ERROR_VARIABLE err)
  if(expect_failure AND code EQUAL 0)
    message(FATAL_ERROR "${what}: the planted include was let through")
  elseif(NOT expect_failure AND NOT code EQUAL 0)
    message(FATAL_ERROR "${what}: refused\n${err}")
  endif()
  set(last_error "${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
foreach(f ${FOLDERS})
  file(COPY ${ORVANE_SOURCE}/${f} DESTINATION ${WORK}/tree)
endforeach()
check(${WORK}/tree FALSE "the tree as it is")

foreach(plant ${PLANTS})
  string(REPLACE ":" ";" parts "${plant}")
  list(GET parts 0 folder)
  list(GET parts 1 header)
  file(WRITE ${WORK}/tree/${folder}/planted.cpp "#include \"${header}\"\n")
  check(${WORK}/tree TRUE "${folder}/ including ${header}")
  string(REGEX REPLACE "/.*" "" layer "${folder}")
  if(NOT last_error MATCHES "${folder}/planted.cpp: ${layer}/ may not include")
    message(FATAL_ERROR "${folder}/: the refusal does not name the file:\n${last_error}")
  endif()
  file(REMOVE ${WORK}/tree/${folder}/planted.cpp)
endforeach()
