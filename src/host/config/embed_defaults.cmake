# The working defaults of a new data directory (data/defaults/*), embedded
# into the host as byte arrays so that a fresh install needs no extra files.
#
# Included from src/host/CMakeLists.txt, it adds the generated source to
# obrix_host; run with -P, it generates that source from the directory.

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DDEFAULTS_DIR=... -DOUTPUT=... -P embed_defaults.cmake
  file(GLOB files RELATIVE ${DEFAULTS_DIR} ${DEFAULTS_DIR}/*)
  list(SORT files)
  set(arrays "")
  set(table "")
  set(index 0)
  foreach(name IN LISTS files)
    if(IS_DIRECTORY ${DEFAULTS_DIR}/${name})
      continue()
    endif()
    file(READ ${DEFAULTS_DIR}/${name} hex HEX)
    file(SIZE ${DEFAULTS_DIR}/${name} size)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
           bytes "${bytes}")
    # The trailing zero keeps an empty file's array legal.
    string(APPEND arrays "const unsigned char file${index}[] = {\n    ${bytes}0};\n")
    string(APPEND table "    {\"${name}\", file${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(WRITE ${OUTPUT}.new
"// Generated from data/defaults by src/host/config/embed_defaults.cmake; do not edit.
#include \"host/config/default_files.h\"

namespace host::detail {
namespace {
${arrays}
const DefaultFile files[] = {
${table}};
}  // namespace

std::span<const DefaultFile> default_files() { return files; }

}  // namespace host::detail
")
  file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT}.new)
  return()
endif()

set(obrix_defaults_dir ${PROJECT_SOURCE_DIR}/data/defaults)
# Globbed so that a default file added later is embedded on the next build.
file(GLOB obrix_default_files CONFIGURE_DEPENDS ${obrix_defaults_dir}/*)
set(obrix_default_files_cpp ${CMAKE_CURRENT_BINARY_DIR}/default_files.cpp)
add_custom_command(
  OUTPUT ${obrix_default_files_cpp}
  COMMAND ${CMAKE_COMMAND} -DDEFAULTS_DIR=${obrix_defaults_dir} -DOUTPUT=${obrix_default_files_cpp}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${obrix_default_files} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the data directory's defaults"
  VERBATIM)
target_sources(obrix_host PRIVATE ${obrix_default_files_cpp})
