# The Debian package (cpack -G DEB in the build folder, or tools/make-package):
# the files of cmake --install under /usr, its dependencies found by
# dpkg-shlibdeps from the programs' own links.

# The version is the one the program prints for --version; the project's
# version must say the same, or the package would name another release than
# the program it holds.
file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/core/app_state.h" qb_version_line
  REGEX "kVersionText = \"[^\"]+\"")
string(REGEX MATCH "\"([^\"]+)\"" qb_version_quoted "${qb_version_line}")
set(QB_PROGRAM_VERSION "${CMAKE_MATCH_1}")
if(NOT QB_PROGRAM_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "the program says version \"${QB_PROGRAM_VERSION}\" (core/app_state.h) but the "
    "project says ${PROJECT_VERSION} (CMakeLists.txt): make them the same")
endif()

set(QB_PACKAGE_MAINTAINER "The Quillbeam Team <quillbeam@example.org>"
  CACHE STRING "Maintainer field of the Debian package (Name <address>)")

# Debian's changelog of a native package: usr/share/doc/quillbeam/changelog.gz,
# compressed without a name or time stamp. Its newest entry names this
# version, and its trailer the maintainer.
file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.in" qb_changelog_top LIMIT_COUNT 1)
if(NOT qb_changelog_top MATCHES "^quillbeam \\(${QB_PROGRAM_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog.in begins \"${qb_changelog_top}\": its newest entry must be for "
    "version ${QB_PROGRAM_VERSION}, the one the program says")
endif()
configure_file(packaging/changelog.in "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog" @ONLY)
set(qb_changelog_gz "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(OUTPUT "${qb_changelog_gz}"
  COMMAND ${QB_GZIP} -9n -c "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog" > "${qb_changelog_gz}"
  DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog"
  COMMENT "Compressing the Debian changelog")
add_custom_target(qb_changelog ALL DEPENDS "${qb_changelog_gz}")
install(FILES "${qb_changelog_gz}" DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME quillbeam)
set(CPACK_PACKAGE_VENDOR "The Quillbeam Team")
set(CPACK_PACKAGE_VERSION "${QB_PROGRAM_VERSION}")
set(CPACK_PACKAGE_CONTACT "${QB_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "load message files into LED display boards over a serial line")
# The long description, in lines of Debian's width (CPack keeps the breaks
# and marks the empty lines).
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quillbeam sends the text of a message file to multi-line LED display\n"
  "boards on a serial line: the date and time first, then every line\n"
  "addressed to a board, waiting for each board's echo and sending a line\n"
  "again when none comes.\n"
  "\n"
  "It has a full-screen character-cell interface and a command-line mode for\n"
  "unattended runs from cron or systemd timers (plain log lines, a JSON\n"
  "report, a wire trace). A port is a local serial device or a port of a\n"
  "network serial server (RFC 2217 or raw TCP).\n"
  "\n"
  "The package also holds quillbeam-board, which acts as the boards on a\n"
  "pseudo-terminal, for trying the program without hardware.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The architecture is dpkg's own for this machine (CPack asks dpkg), and the
# file name is Debian's: quillbeam_VERSION_ARCH.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
# Debian's folders are 0755 root-owned whatever the umask of the build.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
