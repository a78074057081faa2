# The web terminal's page (web/*.html, *.js, *.css and the xterm.js files
# that `npm ci` put under web/node_modules), embedded into the host as byte
# arrays, each plain and compressed with gzip -9 and with an entity tag, so
# that the host serves every file of the page from its own binary.
#
# Included from src/net/CMakeLists.txt, it adds the generated source to the
# given target; run with -P, it generates that source from the file list.

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DPAGE_FILES=name=path;... -DGZIP=... -DOUTPUT=... -P embed_page.cmake
  set(arrays "")
  set(table "")
  set(index 0)
  foreach(entry IN LISTS PAGE_FILES)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
    # Each file as it is and as gzip -9 makes it (-n: no name or time in
    # it, so the same file always gives the same bytes).
    set(packed ${OUTPUT}.${index}.gz)
    execute_process(COMMAND ${GZIP} -9 -n -c ${path} OUTPUT_FILE ${packed} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${GZIP} -9 could not compress ${path}")
    endif()
    set(code "")
    foreach(form IN ITEMS plain packed)
      if(form STREQUAL "plain")
        set(from ${path})
      else()
        set(from ${packed})
      endif()
      file(READ ${from} hex HEX)
      file(SIZE ${from} size)
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
      string(APPEND arrays "const unsigned char ${form}${index}[] = {${bytes}0};\n")
      string(APPEND code "${form}${index}, ${size}, ")
    endforeach()
    file(REMOVE ${packed})
    # The entity tag: a digest of the file, the same across builds.
    file(SHA256 ${path} digest)
    string(SUBSTRING ${digest} 0 20 tag)
    string(APPEND table "    {\"${name}\", ${code}\"\\\"${tag}\\\"\", \"\\\"${tag}-gzip\\\"\"},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(WRITE ${OUTPUT}.new
"// Generated from web/ by src/net/web/embed_page.cmake; do not edit.
#include \"net/web/page_files.h\"

namespace net::web {
namespace {
${arrays}
const PageFile files[] = {
${table}};
}  // namespace

std::span<const PageFile> page_files() { return files; }

}  // namespace net::web
")
  file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT}.new)
  return()
endif()

# obrix_embed_page(<target>): the page's files, under the names the host
# serves them by.
function(obrix_embed_page target)
  set(web ${PROJECT_SOURCE_DIR}/web)
  set(xterm ${web}/node_modules/@xterm)
  set(entries
      index.html=${web}/index.html
      obrix.css=${web}/obrix.css
      obrix.js=${web}/obrix.js
      xterm.css=${xterm}/xterm/css/xterm.css
      xterm.js=${xterm}/xterm/lib/xterm.js
      addon-fit.js=${xterm}/addon-fit/lib/addon-fit.js)
  set(paths "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${path} is missing: run scripts/deps, which runs `npm ci` in web/")
    endif()
    list(APPEND paths ${path})
  endforeach()
  # Debian's gzip (an essential package, on every system).
  find_program(OBRIX_GZIP gzip REQUIRED)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/page_files.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} "-DPAGE_FILES=${entries}" -DGZIP=${OBRIX_GZIP} -DOUTPUT=${output} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    DEPENDS ${paths} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Embedding the web terminal's page"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
