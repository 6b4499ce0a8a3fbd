# cmake -DFOLDER=<dir> -DLISTING=<file> -P orvaneListFolder.cmake
# Writes every file below FOLDER with its size and SHA-256 into LISTING, but
# only when that text differs from what LISTING holds: the build system then
# packs again exactly when a file was added, removed or changed, whatever
# its time stamp says.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${FOLDER}" "${FOLDER}/*")
list(SORT files)
set(text "")
foreach(f IN LISTS files)
  file(SIZE "${FOLDER}/${f}" size)
  file(SHA256 "${FOLDER}/${f}" digest)
  string(APPEND text "${digest} ${size} ${f}\n")
endforeach()
if(EXISTS "${LISTING}")
  file(READ "${LISTING}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${LISTING}" "${text}")
