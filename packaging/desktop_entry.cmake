# Writes the desktop entry OUTPUT from TEMPLATE, its Exec naming EXECUTABLE.
#   cmake -DTEMPLATE=... -DOUTPUT=... -DEXECUTABLE=... -P desktop_entry.cmake
# The path is quoted as an Exec argument (any directory name works), then
# escaped as a desktop-entry string.
string(REPLACE "\\" "\\\\" argument "${EXECUTABLE}")
foreach(reserved "\"" "`" "$")
  string(REPLACE "${reserved}" "\\${reserved}" argument "${argument}")
endforeach()
string(REPLACE "\\" "\\\\" argument "${argument}")
string(REPLACE "%" "%%" argument "${argument}")
set(VELTRANE_EXEC "\"${argument}\"")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
