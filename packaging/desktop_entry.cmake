# Writes the desktop entry OUTPUT from TEMPLATE, its Exec naming EXECUTABLE.
#   cmake -DTEMPLATE=... -DOUTPUT=... -DEXECUTABLE=... -P desktop_entry.cmake
# A path with a character the Exec key reserves is quoted (any directory
# name works); a plain one stays bare, since xdg-open before xdg-utils 1.2
# takes quotes literally. Then it is escaped as a desktop-entry string.
set(argument "${EXECUTABLE}")
if(argument MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" argument "${argument}")
  foreach(reserved "\"" "`" "$")
    string(REPLACE "${reserved}" "\\${reserved}" argument "${argument}")
  endforeach()
  set(argument "\"${argument}\"")
endif()
string(REPLACE "\\" "\\\\" argument "${argument}")
string(REPLACE "%" "%%" argument "${argument}")
set(VELTRANE_EXEC "${argument}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
