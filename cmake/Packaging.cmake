# Installation and the Debian package.
#
#   cmake --install BUILD [--prefix DIR]      both programs, kestor-cli, the
#                                             kestor launcher, desktop entries,
#                                             icons and the documentation
#   cmake --build BUILD --target deb          BUILD/package/kestor_<version>_<arch>.deb
#
# The package is not made by the normal build; the packaging test makes one
# in a temporary directory.

include(GNUInstallDirs)

if(TARGET kestor_cli)
  install(TARGETS kestor_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET KESTOR)
  install(TARGETS KESTOR RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS packaging/kestor DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES packaging/kestor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/icons/kestor.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
if(TARGET qvrepts)
  install(TARGETS qvrepts RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES packaging/qvrepts.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/icons/qvrepts.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
install(FILES README.md docs/format.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Fennick Software")
set(CPACK_PACKAGE_CONTACT "Fennick Software <support@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shop data backup and restore (KESTOR, kestor-cli) and report launcher (qvrepts)")
set(CPACK_PACKAGE_DESCRIPTION
    "KESTOR backs up the shop's table files onto floppies, removable disks or any directory as numbered volume files, keeps a backup log and restores whole sets or chosen files. kestor-cli runs the same backups and restores from scripts and scheduled jobs. qvrepts offers the shop's reports as buttons and starts the report writer's print engine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, found by dpkg-shlibdeps where it is
# installed (dpkg-dev); the same list by hand otherwise.
find_program(KESTOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KESTOR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, zlib1g, libdeflate0, libssl3, libsqlite3-0, libqt6core6, libqt6gui6, libqt6widgets6, libqt6network6")
endif()
# Qt draws its windows with a font; without one the programs show no text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
include(CPack)

set(_kestor_programs)
foreach(t KESTOR qvrepts kestor_cli)
  if(TARGET ${t})
    list(APPEND _kestor_programs ${t})
  endif()
endforeach()
add_custom_target(deb
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB -B ${CMAKE_BINARY_DIR}/package
          --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  DEPENDS ${_kestor_programs}
  COMMENT "Making the Debian package in ${CMAKE_BINARY_DIR}/package"
  VERBATIM)
