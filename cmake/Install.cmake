# Where an installation puts the programs and their files, relative to the
# prefix (CMAKE_INSTALL_PREFIX, or --prefix of cmake --install): nothing is
# written outside it, so DESTDIR staging and the Debian package see the same
# tree.
include(GNUInstallDirs)

install(TARGETS quillbeam quillbeam-board RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages go in compressed (gzip -9n: no name or time stamp, so the same
# page gives the same bytes), as Debian's policy asks and man reads.
find_program(QB_GZIP gzip REQUIRED)
set(qb_man_pages quillbeam.1 quillbeam-board.1)
set(qb_man_gz "")
foreach(page ${qb_man_pages})
  set(gz "${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz")
  add_custom_command(OUTPUT "${gz}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/man"
    COMMAND ${QB_GZIP} -9n -c "${CMAKE_CURRENT_SOURCE_DIR}/man/${page}" > "${gz}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/man/${page}"
    COMMENT "Compressing the manual page ${page}")
  list(APPEND qb_man_gz "${gz}")
endforeach()
add_custom_target(qb_manual_pages ALL DEPENDS ${qb_man_gz})
install(FILES ${qb_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# One completion file serves both programs; bash-completion loads a file by
# the command's name, so the board tool's name is a link to it.
set(qb_completions share/bash-completion/completions)
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/completion")
file(CREATE_LINK quillbeam "${CMAKE_CURRENT_BINARY_DIR}/completion/quillbeam-board" SYMBOLIC)
install(FILES completion/quillbeam "${CMAKE_CURRENT_BINARY_DIR}/completion/quillbeam-board"
  DESTINATION ${qb_completions})

# The documentation folder holds the README, the copyright and the examples
# (message files and the systemd units).
install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
