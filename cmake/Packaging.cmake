# `cmake --install` puts the app where a desktop finds it: the program, its launcher, its icon and
# its AppStream description. `cpack` (generator DEB) builds a Debian package of the same files.
include(GNUInstallDirs)

if(APPLE)
  # The app bundle, with `tidelo` and `tidelo-cli` inside it (see src/CMakeLists.txt).
  install(TARGETS tidelo_desktop BUNDLE DESTINATION .)
  return()
endif()

install(TARGETS tidelo tidelo_command tidelo_desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tidelo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tidelo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/images/tidelo-icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME tidelo.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tidelo)
set(CPACK_PACKAGE_VENDOR "Tidelo")
set(CPACK_PACKAGE_CONTACT "Tidelo <tidelo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "润汀记: drink-water tracker and reminders")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tidelo)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries are found by dpkg-shlibdeps; the QML modules, the SVG plug-in and the
# fonts are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, \
qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, \
qml6-module-qtquick-shapes, qml6-module-qtquick-window, qml6-module-qtquick-dialogs, \
qml6-module-qtpositioning, qml6-module-qtcore, qml6-module-qt-labs-settings, qml6-module-qt-labs-platform, \
qml6-module-qt-labs-folderlistmodel, libqt6svg6, \
fonts-noto-cjk, fonts-noto-color-emoji, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, dbus-user-session")
# tidelo-server on PostgreSQL loads the Qt driver for it at run time.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")
include(CPack)
