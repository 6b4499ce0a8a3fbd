# The launcher's folders include only downward:
#   launcher -> payload -> paths -> report -> runtime, and format/ (what the
#   packer shares, pure) and identity/ (the identity values) from any of them;
#   format/ includes nothing else, and the packer (tools/) only format/.
# A configure fails on an include that points up. Included by the top
# CMakeLists.txt; also a script (cmake -DORVANE_LAYER_ROOT=DIR -P this file)
# so that a test can plant a wrong include in a copy and see it refused.
set(ORVANE_LAYERS
  "format:format"
  "runtime:runtime,format"
  "report:report,runtime,format"
  "paths:paths,report,runtime,identity,format"
  "payload:payload,paths,report,runtime,identity,format"
  "launcher:launcher,payload,paths,report,runtime,identity,format"
  "identity:identity,format"
  "tools:tools,format")

function(orvane_check_layers root)
  set(faults "")
  foreach(layer ${ORVANE_LAYERS})
    string(REPLACE ":" ";" parts "${layer}")
    list(GET parts 0 folder)
    list(GET parts 1 allowed)
    string(REPLACE "," ";" allowed "${allowed}")
    file(GLOB_RECURSE sources "${root}/${folder}/*.cpp" "${root}/${folder}/*.h")
    foreach(source ${sources})
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
      foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/.*" "\\1" target "${line}")
        list(FIND allowed "${target}" at)
        if(at EQUAL -1)
          file(RELATIVE_PATH shown "${root}" "${source}")
          list(APPEND faults "${shown}: ${folder}/ may not include ${target}/ (${line})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "an include points up the launcher's layers:\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  orvane_check_layers("${ORVANE_LAYER_ROOT}")
endif()
