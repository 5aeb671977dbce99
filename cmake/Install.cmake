# Where an installation puts the programs and their files, relative to the
# prefix (CMAKE_INSTALL_PREFIX, or --prefix of cmake --install): nothing is
# written outside it, so DESTDIR staging and the Debian package see the same
# tree.
include(GNUInstallDirs)

# The programs carry no .comment section: it holds only the compiler's
# version strings (from every object, the C runtime's start files included),
# which Debian's strip removes and an installed program has no use for.
foreach(program quillbeam quillbeam-board)
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${program}>
    VERBATIM)
endforeach()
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

# The documentation folder holds the README, the copyright, the changelog and
# the examples (message files, a port's environment file, an alert rule); the
# systemd units go where systemd looks for them instead.
install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  PATTERN "*.service" EXCLUDE PATTERN "*.timer" EXCLUDE PATTERN "*.path" EXCLUDE)

# The systemd units, installed and not enabled (an administrator enables a
# port's timer or path unit). They name the program where this installation
# puts it, so the prefix of the install itself (cmake --install --prefix, or
# the package's /usr) is written into them at install time.
set(qb_units quillbeam@.service quillbeam@.timer quillbeam@.path)
set(qb_unit_dir lib/systemd/system)
install(CODE "
  set(qb_bindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(qb_unit_dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${qb_unit_dir}\")
  foreach(unit ${qb_units})
    message(STATUS \"Installing: \${qb_unit_dest}/\${unit}\")
    file(READ \"${CMAKE_CURRENT_SOURCE_DIR}/examples/systemd/\${unit}\" qb_text)
    string(REPLACE \"/usr/bin/quillbeam \" \"\${qb_bindir}/quillbeam \" qb_text \"\${qb_text}\")
    file(MAKE_DIRECTORY \"\${qb_unit_dest}\")
    file(WRITE \"\${qb_unit_dest}/\${unit}\" \"\${qb_text}\")
  endforeach()
")
