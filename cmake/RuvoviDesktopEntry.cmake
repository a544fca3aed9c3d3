# Run by `cmake --install`: writes the desktop entry of the installed executable.
# Given RUVOVI_APP_ID, RUVOVI_INSTALL_FOLDER, RUVOVI_INSTALL_DATADIR and
# RUVOVI_DESKTOP_TEMPLATE; CMAKE_INSTALL_PREFIX is the prefix of this installation.
cmake_path(ABSOLUTE_PATH RUVOVI_INSTALL_FOLDER BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           NORMALIZE OUTPUT_VARIABLE folder)
set(executable "${folder}/rovidarari-ruvovi")
if(executable MATCHES "[\n\r\t]")
  message(FATAL_ERROR "A desktop entry cannot name a path with line breaks or tabs: ${executable}")
endif()

# Exec holds the path as one quoted argument: inside the quotes ", `, $ and \ take a
# backslash, then every backslash is doubled for the entry's string value; % is %%.
set(quoted "${executable}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(RUVOVI_DESKTOP_EXEC "\"${quoted}\"")

cmake_path(ABSOLUTE_PATH RUVOVI_INSTALL_DATADIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           NORMALIZE OUTPUT_VARIABLE datadir)
set(entry "$ENV{DESTDIR}${datadir}/applications/${RUVOVI_APP_ID}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${RUVOVI_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
