# Script mode (cmake -P): writes OUT, a C++ source that embeds every file under
# DIR into the program and defines
#   std::span<const tendra::shell::EmbeddedFile> NAMESPACE::Files()
# with paths relative to DIR. The bytes come in through the assembler's .incbin,
# so a front-end build of many megabytes costs no compile time; each file's
# SHA-256 is written beside it so a changed file changes the source (the compiler
# cache sees it). OUT is rewritten only when it would change.
if(NOT IS_DIRECTORY "${DIR}")
  message(FATAL_ERROR "embed files: ${DIR} is not a folder (build the front end first)")
endif()
file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
list(SORT _files)
if(NOT _files)
  message(FATAL_ERROR "embed files: ${DIR} holds no file")
endif()
set(_asm "")
set(_decl "")
set(_entries "")
set(_n 0)
foreach(_rel IN LISTS _files)
  if(_rel MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "embed files: unsupported file name ${_rel}")
  endif()
  file(SHA256 "${DIR}/${_rel}" _sum)
  set(_sym "tendra_embedded_${SYMBOL}_${_n}")
  string(APPEND _asm
    "    \"# ${_rel} sha256 ${_sum}\\n\"\n"
    "    \".balign 16\\n${_sym}_begin:\\n.incbin \\\"${DIR}/${_rel}\\\"\\n${_sym}_end:\\n.byte 0\\n\"\n")
  string(APPEND _decl "extern \"C\" const char ${_sym}_begin[];\nextern \"C\" const char ${_sym}_end[];\n")
  string(APPEND _entries
    "    {\"${_rel}\", std::string_view(${_sym}_begin, static_cast<size_t>(${_sym}_end - ${_sym}_begin))},\n")
  math(EXPR _n "${_n} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from the files of ${DIR}; do not edit.\n"
"#include <span>\n#include <string_view>\n\n"
"#include \"backend/platform/shell/assets.h\"\n\n"
"asm(\".section .rodata\\n\"\n${_asm}    \".previous\\n\");\n\n"
"${_decl}\n"
"namespace ${NAMESPACE} {\n\n"
"std::span<const tendra::shell::EmbeddedFile> Files() {\n"
"  static const tendra::shell::EmbeddedFile files[] = {\n${_entries}  };\n"
"  return files;\n}\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
