# Prints the user manual's HTML to PDF with chromium.
# -DCHROMIUM=<program> -DIN=<index.html> -DOUT=<pdf> -DPROFILE=<scratch folder>
file(REMOVE_RECURSE "${PROFILE}")
file(MAKE_DIRECTORY "${PROFILE}")
get_filename_component(_out_dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_out_dir}")
set(_tmp "${OUT}.part")
file(REMOVE "${_tmp}")
# The sandbox needs namespaces that build containers often lack; the page printed
# is our own file, with no script. The scratch profile keeps chromium out of HOME.
execute_process(
  COMMAND "${CHROMIUM}" --headless --no-sandbox --disable-gpu --no-first-run --no-default-browser-check
          --disable-extensions --user-data-dir=${PROFILE} --no-pdf-header-footer
          --print-to-pdf=${_tmp} "file://${IN}"
  RESULT_VARIABLE _rc
  OUTPUT_VARIABLE _out
  ERROR_VARIABLE _err
  TIMEOUT 120)
file(REMOVE_RECURSE "${PROFILE}")
set(_head "")
if(EXISTS "${_tmp}")
  file(READ "${_tmp}" _head LIMIT 4 HEX)
endif()
if(NOT _rc EQUAL 0 OR NOT _head STREQUAL "25504446")  # "%PDF"
  message(FATAL_ERROR "printing the user manual failed (${_rc}):\n${_err}")
endif()
file(RENAME "${_tmp}" "${OUT}")
