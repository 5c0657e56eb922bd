# Writes OUT, a C++ source defining the built-in migration file set from the
# files named in FILES (a |-separated list), each as a byte array, so no file
# text needs escaping.
string(REPLACE "|" ";" FILES "${FILES}")
set(_body "")
set(_entries "")
set(_n 0)
foreach(_f IN LISTS FILES)
  get_filename_component(_name "${_f}" NAME)
  file(READ "${_f}" _hex HEX)
  string(LENGTH "${_hex}" _len)
  math(EXPR _bytes "${_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _arr "${_hex}")
  string(APPEND _body "const unsigned char kFile${_n}[] = {${_arr} 0};\n")
  string(APPEND _entries "    {\"${_name}\", std::string(reinterpret_cast<const char*>(kFile${_n}), ${_bytes})},\n")
  math(EXPR _n "${_n} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from the files in migrations/; do not edit.\n"
"#include \"backend/infra/storage/migrate.h\"\n\n"
"namespace tendra::storage {\nnamespace {\n${_body}}  // namespace\n\n"
"const MigrationFS& EmbeddedMigrations() {\n"
"  static const MigrationFS fs{{\n${_entries}  }, {}};\n"
"  return fs;\n}\n\n}  // namespace tendra::storage\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
