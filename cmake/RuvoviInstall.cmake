# `cmake --install` lays out the installation folder <prefix>/share/rovidarari-ruvovi:
# the executable, runtime/ (the engine program with its packages, and the bundled
# Node when the set-up installed one) and the marker naming the installation and its
# version, which the update's install script requires before it replaces a folder.
# Beside it go the desktop entry and the icon in the hicolor sizes, where the
# desktop looks for them: `cmake --install build --prefix ~/.local` is a per-user
# installation under ~/.local/share.
include(GNUInstallDirs)

set(RUVOVI_APP_ID com.rovidarari.ruvovi)
set(RUVOVI_INSTALL_FOLDER "${CMAKE_INSTALL_DATADIR}/rovidarari-ruvovi")
set(RUVOVI_ICON_SIZES 16 22 24 32 48 64 128 256 512)

install(TARGETS rovidarari-ruvovi RUNTIME DESTINATION "${RUVOVI_INSTALL_FOLDER}")

set(engine_source "${CMAKE_SOURCE_DIR}/runtime/zoz-app")
install(CODE "
  if(NOT EXISTS \"${engine_source}/node_modules\")
    message(FATAL_ERROR \"${engine_source}/node_modules is missing: run tools/bootstrap first\")
  endif()")
install(FILES "${engine_source}/package.json" "${engine_source}/package-lock.json"
        DESTINATION "${RUVOVI_INSTALL_FOLDER}/runtime/zoz-app")
install(DIRECTORY "${engine_source}/zoz-host" "${engine_source}/node_modules"
        DESTINATION "${RUVOVI_INSTALL_FOLDER}/runtime/zoz-app"
        USE_SOURCE_PERMISSIONS
        PATTERN ".bootstrap-stamp" EXCLUDE)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/runtime/node"
        DESTINATION "${RUVOVI_INSTALL_FOLDER}/runtime"
        USE_SOURCE_PERMISSIONS OPTIONAL)

set(marker "${CMAKE_BINARY_DIR}/installation-marker")
file(WRITE "${marker}.new" "${RUVOVI_APP_ID} ${PROJECT_VERSION}\n")
file(COPY_FILE "${marker}.new" "${marker}" ONLY_IF_DIFFERENT)
install(FILES "${marker}" DESTINATION "${RUVOVI_INSTALL_FOLDER}"
        RENAME .rovidarari-ruvovi-installation)

# The icon, drawn by the application's own code at each size.
add_executable(hicolor_icons "${CMAKE_SOURCE_DIR}/tools/hicolor_icons.cpp"
                             "${CMAKE_SOURCE_DIR}/src/app/app_icon.cpp")
pkg_check_modules(ICON_GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
target_include_directories(hicolor_icons PRIVATE "${CMAKE_SOURCE_DIR}/src")
target_link_libraries(hicolor_icons PRIVATE ruvovi_core PkgConfig::ICON_GDK_PIXBUF)
set(icons "${CMAKE_BINARY_DIR}/hicolor")
add_custom_command(OUTPUT "${icons}/256x256/apps/${RUVOVI_APP_ID}.png"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${icons}"
  COMMAND hicolor_icons "${icons}" ${RUVOVI_APP_ID} ${RUVOVI_ICON_SIZES}
  DEPENDS hicolor_icons
  COMMENT "Drawing the application icon in the hicolor sizes")
add_custom_target(ruvovi_hicolor_icons ALL DEPENDS "${icons}/256x256/apps/${RUVOVI_APP_ID}.png")
install(DIRECTORY "${icons}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")

# The desktop entry names the installed executable by its absolute path, known only
# when installing (--prefix may differ from the configured prefix).
install(CODE "
  set(RUVOVI_APP_ID \"${RUVOVI_APP_ID}\")
  set(RUVOVI_INSTALL_FOLDER \"${RUVOVI_INSTALL_FOLDER}\")
  set(RUVOVI_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(RUVOVI_DESKTOP_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/desktop-entry.in\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/RuvoviDesktopEntry.cmake\")")
