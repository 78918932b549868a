# `cmake --install` puts the app where a desktop finds it; `cpack` (generator DEB) builds the two
# Debian packages from the same files:
#   tidelo         the launcher (bin/tidelo) and its helpers, the window and the command line, in
#                  libexec/tidelo; the desktop entry, AppStream data, icons, manual page and shell
#                  completions
#   tidelo-server  the backend alone (no GUI library), with its manual page
# each stripped, with its debug information in a -dbgsym package beside it. The manual pages and
# the completion scripts are made by the programs themselves from their command and option
# tables (the same ones --help prints), so they cannot drift from them.
include(GNUInstallDirs)

set(TIDELO_PACKAGE_MAINTAINER "Tidelo Packaging <packaging@tidelo.app>" CACHE STRING
    "The packages' Maintainer field (and the changelog's signature): \"Name <address>\"")
set(TIDELO_DEVELOPER "Tidelo" CACHE STRING "Who makes the app (AppStream developer, copyright holder)")
set(TIDELO_HOMEPAGE "https://tidelo.app/" CACHE STRING "The app's home page")
set(TIDELO_SCREENSHOTS_URL "https://tidelo.app/screenshots" CACHE STRING
    "Where the screenshots made by scripts/screenshots are published (AppStream wants URLs)")
set(TIDELO_LICENSE "LicenseRef-proprietary" CACHE STRING "The app's licence, as an SPDX expression")
set(TIDELO_LICENSE_TEXT " All rights reserved." CACHE STRING
    "The licence's text for the copyright file, each line indented by one space")

if(APPLE)
  # The app bundle, with `tidelo` and `tidelo-cli` inside it (see src/CMakeLists.txt).
  install(TARGETS tidelo_desktop BUNDLE DESTINATION . COMPONENT app)
  return()
endif()

set(TIDELO_HELPERS_DIR ${CMAKE_INSTALL_LIBEXECDIR}/tidelo)
install(TARGETS tidelo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
install(TARGETS tidelo_command tidelo_desktop RUNTIME DESTINATION ${TIDELO_HELPERS_DIR} COMPONENT app)
# The command line's online part, which it loads from its own folder.
install(TARGETS tidelo_online_module LIBRARY DESTINATION ${TIDELO_HELPERS_DIR} COMPONENT app)

# The desktop entry keeps the name earlier versions installed (autostart entries and pinned
# launchers name it); the AppStream component has the reverse-DNS id and points at it.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tidelo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT app)
set(TIDELO_GENERATED ${CMAKE_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/app.tidelo.Tidelo.metainfo.xml
               ${TIDELO_GENERATED}/app.tidelo.Tidelo.metainfo.xml @ONLY)
install(FILES ${TIDELO_GENERATED}/app.tidelo.Tidelo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT app)
install(FILES ${PROJECT_SOURCE_DIR}/assets/images/tidelo-icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME tidelo.svg COMPONENT app)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/tidelo-symbolic.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps COMPONENT app)
foreach(size 16 22 24 32 48 64 128 256 512)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/hicolor/${size}x${size}/apps/tidelo.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT app)
endforeach()

# Made by the programs at build time (a sanitizer build's leak check has no say in that).
find_program(TIDELO_GZIP gzip REQUIRED)
set(tidelo_run_env ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen)
add_custom_command(
  OUTPUT ${TIDELO_GENERATED}/tidelo.1.gz ${TIDELO_GENERATED}/tidelo.bash ${TIDELO_GENERATED}/_tidelo
         ${TIDELO_GENERATED}/tidelo.fish
  COMMAND ${tidelo_run_env} sh -c "\"$0\" --manual-page | \"$1\" -9n > tidelo.1.gz" $<TARGET_FILE:tidelo_command> ${TIDELO_GZIP}
  COMMAND ${tidelo_run_env} sh -c "\"$0\" completion bash > tidelo.bash" $<TARGET_FILE:tidelo_command>
  COMMAND ${tidelo_run_env} sh -c "\"$0\" completion zsh > _tidelo" $<TARGET_FILE:tidelo_command>
  COMMAND ${tidelo_run_env} sh -c "\"$0\" completion fish > tidelo.fish" $<TARGET_FILE:tidelo_command>
  DEPENDS tidelo_command
  WORKING_DIRECTORY ${TIDELO_GENERATED}
  COMMENT "Manual page and shell completions of tidelo, from its command table"
  VERBATIM)
add_custom_command(
  OUTPUT ${TIDELO_GENERATED}/tidelo-server.8.gz
  COMMAND ${tidelo_run_env} sh -c "\"$0\" --manual-page | \"$1\" -9n > tidelo-server.8.gz" $<TARGET_FILE:tidelo_server>
          ${TIDELO_GZIP}
  DEPENDS tidelo_server
  WORKING_DIRECTORY ${TIDELO_GENERATED}
  COMMENT "Manual page of tidelo-server, from its options"
  VERBATIM)

# The Debian files: a changelog per package and the copyright file (with the built-in font's
# licence, indented as the format wants).
set(TIDELO_DEB_RELEASE 1)
set(TIDELO_DEB_VERSION ${PROJECT_VERSION}-${TIDELO_DEB_RELEASE})
file(READ ${PROJECT_SOURCE_DIR}/assets/fonts/OFL.txt tidelo_ofl)
string(REGEX REPLACE "\n+$" "" tidelo_ofl "${tidelo_ofl}")
string(REPLACE "\n" "\n " tidelo_ofl " ${tidelo_ofl}")
# Twice: the first pass leaves every second of two empty lines in a row.
string(REPLACE "\n \n" "\n .\n" tidelo_ofl "${tidelo_ofl}")
string(REPLACE "\n \n" "\n .\n" tidelo_ofl "${tidelo_ofl}")
string(REGEX REPLACE "[ \t\r]+\n" "\n" TIDELO_OFL_TEXT "${tidelo_ofl}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${TIDELO_GENERATED}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${TIDELO_GENERATED}/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${TIDELO_GENERATED}/changelog.Debian.gz
  COMMAND ${TIDELO_GZIP} -9n -c changelog.Debian > changelog.Debian.gz
  DEPENDS ${TIDELO_GENERATED}/changelog.Debian
  WORKING_DIRECTORY ${TIDELO_GENERATED}
  VERBATIM)
add_custom_target(tidelo_install_files ALL DEPENDS
  ${TIDELO_GENERATED}/tidelo.1.gz ${TIDELO_GENERATED}/tidelo-server.8.gz ${TIDELO_GENERATED}/changelog.Debian.gz)

install(FILES ${TIDELO_GENERATED}/tidelo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT app)
install(FILES ${TIDELO_GENERATED}/tidelo.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tidelo COMPONENT app)
install(FILES ${TIDELO_GENERATED}/_tidelo DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT app)
install(FILES ${TIDELO_GENERATED}/tidelo.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
        COMPONENT app)
install(FILES ${TIDELO_GENERATED}/tidelo-server.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT server)
# The hardened unit, for `systemctl enable --now tidelo-server` (the package enables nothing itself).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/server/tidelo-server.service DESTINATION lib/systemd/system
        COMPONENT server)
install(FILES ${TIDELO_GENERATED}/copyright ${TIDELO_GENERATED}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tidelo COMPONENT app)
# The tags lintian is told to accept, each with its reason in the file.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides/tidelo
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT app)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides/tidelo-server
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT server)
install(FILES ${TIDELO_GENERATED}/copyright ${TIDELO_GENERATED}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tidelo-server COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tidelo)
set(CPACK_PACKAGE_VENDOR "${TIDELO_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "${TIDELO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TIDELO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tidelo)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TIDELO_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TIDELO_HOMEPAGE}")
# Stripped programs; their debug information goes into tidelo-dbgsym and tidelo-server-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/fix-dbgsym.cmake)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_APP_PACKAGE_NAME tidelo)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_APP_DESCRIPTION "drink-water tracker with reminders (润汀记)
润汀记 helps you drink enough water each day: record every cup, follow the
day's progress and streak, and get reminders between waking up and bedtime,
also when its window is closed. It has an assistant for questions and a
daily drinking plan, and shares the day's progress with family and friends.
.
The package holds the desktop app, the tidelo command line (the same data,
no display needed; shell completions for bash, zsh and fish) and the app's
D-Bus interface for scripts and desktop shortcuts.")
# What the programs load at run time beyond the libraries they link (which dpkg-shlibdeps finds):
# the QML modules the app's files import, with what those import in turn (QtQuick brings QtQml and
# its models and worker script; the file dialogs' own QML uses the folder list model), the
# platform plug-ins, the SVG image plug-in and the fonts named by the theme.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS
    "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtquick, \
qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, \
qml6-module-qtquick-shapes, qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel, \
qt6-qpa-plugins, libqt6svg6, fonts-noto-cjk, fonts-noto-color-emoji")
# The keychain for the sign-in and the AI key, and the position for the weather (by city without).
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, dbus-user-session, libqt6positioning6-plugins")
set(CPACK_DEBIAN_APP_PACKAGE_SUGGESTS "tidelo-server")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tidelo-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "self-hosted backend for the 润汀记 drink-water app
tidelo-server is the backend the 润汀记 app talks to, for a family or a group
on one machine: device sign-in, drink-log sync, the profile mirror, friend
codes and care contacts, and a proxy to an AI service. It stores its data in
SQLite or in PostgreSQL and has no graphical parts.")
# The store's default database driver is loaded at run time; PostgreSQL's only when asked for.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "libqt6sql6-psql")
include(CPack)
