# Installation and the Debian package.
#
#   cmake --install BUILD [--prefix DIR]      both programs, kestor-cli, the
#                                             kestor launcher, desktop entries,
#                                             icons, manual pages, the systemd
#                                             user units and the documentation
#   cmake --build BUILD --target deb          BUILD/package/kestor_<version>-<release>_<arch>.deb
#
# The package is not made by the normal build; the packaging test makes one
# in a temporary directory and checks it with lintian.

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

# The nightly backup and the daily check for a recent set: systemd user
# services and timers (their settings are in the data directory's kestor.ini).
install(FILES packaging/systemd/kestor-backup.service packaging/systemd/kestor-backup.timer
              packaging/systemd/kestor-check-age.service packaging/systemd/kestor-check-age.timer
        DESTINATION lib/systemd/user)

# The Debian revision of the package; the changelog's latest entry must be
# for this version.
set(KESTOR_DEB_RELEASE 1)
file(STRINGS packaging/debian/changelog _kestor_changelog_top LIMIT_COUNT 1)
if(NOT _kestor_changelog_top MATCHES "^kestor \\(${PROJECT_VERSION}-${KESTOR_DEB_RELEASE}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog starts with '${_kestor_changelog_top}', "
                      "not with an entry for ${PROJECT_VERSION}-${KESTOR_DEB_RELEASE}")
endif()

# Manual pages, section 1, compressed as Debian wants them (gzip -9n: no
# name or time stamp inside). kestor-cli's page is made from its --help by
# help2man, with the sections packaging/man/kestor-cli.h2m adds; the others
# are written by hand. kestor (the launcher) is described on KESTOR's page.
set(_kestor_man ${CMAKE_BINARY_DIR}/man)
set(_kestor_man_pages)
file(MAKE_DIRECTORY ${_kestor_man})
find_program(KESTOR_GZIP gzip REQUIRED)
function(_kestor_gzip_page page source)
  add_custom_command(OUTPUT ${_kestor_man}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${_kestor_man}/${page}
    COMMAND ${KESTOR_GZIP} -9nf ${_kestor_man}/${page}
    DEPENDS ${source} VERBATIM)
endfunction()
if(TARGET KESTOR)
  _kestor_gzip_page(KESTOR.1 ${CMAKE_CURRENT_SOURCE_DIR}/packaging/man/KESTOR.1)
  file(WRITE ${_kestor_man}/kestor.so.1 ".so man1/KESTOR.1\n")
  _kestor_gzip_page(kestor.1 ${_kestor_man}/kestor.so.1)
  list(APPEND _kestor_man_pages ${_kestor_man}/KESTOR.1.gz ${_kestor_man}/kestor.1.gz)
endif()
if(TARGET qvrepts)
  _kestor_gzip_page(qvrepts.1 ${CMAKE_CURRENT_SOURCE_DIR}/packaging/man/qvrepts.1)
  list(APPEND _kestor_man_pages ${_kestor_man}/qvrepts.1.gz)
endif()
find_program(KESTOR_HELP2MAN help2man)
if(TARGET kestor_cli AND KESTOR_HELP2MAN)
  add_custom_command(OUTPUT ${_kestor_man}/kestor-cli.1.gz
    COMMAND ${KESTOR_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
            --include=${CMAKE_CURRENT_SOURCE_DIR}/packaging/man/kestor-cli.h2m
            --output=${_kestor_man}/kestor-cli.1 $<TARGET_FILE:kestor_cli>
    COMMAND ${KESTOR_GZIP} -9nf ${_kestor_man}/kestor-cli.1
    DEPENDS kestor_cli ${CMAKE_CURRENT_SOURCE_DIR}/packaging/man/kestor-cli.h2m VERBATIM)
  list(APPEND _kestor_man_pages ${_kestor_man}/kestor-cli.1.gz)
elseif(TARGET kestor_cli)
  message(WARNING "help2man is not installed: kestor-cli gets no manual page (scripts/install-deps.sh installs it)")
endif()
add_custom_target(kestor_man ALL DEPENDS ${_kestor_man_pages})
install(FILES ${_kestor_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's changelog and copyright file, where Debian keeps them.
add_custom_command(OUTPUT ${_kestor_man}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog
          ${_kestor_man}/changelog.Debian
  COMMAND ${KESTOR_GZIP} -9nf ${_kestor_man}/changelog.Debian
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(kestor_changelog ALL DEPENDS ${_kestor_man}/changelog.Debian.gz)
install(FILES ${_kestor_man}/changelog.Debian.gz packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTOR_DEB_RELEASE})
set(CPACK_PACKAGE_VENDOR "Fennick Software")
set(CPACK_PACKAGE_CONTACT "Fennick Software <support@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shop data backup and restore, and report launcher")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION [=[KESTOR backs up the shop's table files onto floppies, removable disks or any
directory as numbered volume files, keeps a backup log and restores whole sets
or chosen files. kestor-cli runs the same backups and restores from scripts
and scheduled jobs; a systemd user timer (kestor-backup.timer) runs one every
night. qvrepts offers the shop's reports as buttons and starts the report
writer's print engine.]=])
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
      "libc6, libstdc++6, libgcc-s1, zlib1g, libdeflate0, libssl3, libsqlite3-0, libsystemd0, libqt6core6, libqt6gui6, libqt6widgets6, libqt6network6")
endif()
# Qt draws its windows with a font; without one the programs show no text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
# Off-site copies (kestor-cli backup --offsite) are made through rclone.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "rclone")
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
  DEPENDS ${_kestor_programs} kestor_man kestor_changelog
  COMMENT "Making the Debian package in ${CMAKE_BINARY_DIR}/package"
  VERBATIM)
