# make install, the man page, the completion scripts and the packages.
include(GNUInstallDirs)

# qel(1), written at build time from the command table by a program of its own.
add_executable(qel-manpage ${CMAKE_SOURCE_DIR}/packaging/manpage.cpp)
target_compile_options(qel-manpage PRIVATE ${QEL_WARNINGS})
target_link_libraries(qel-manpage PRIVATE qelcore)
set(QEL_MANPAGE ${CMAKE_BINARY_DIR}/qel.1)
add_custom_command(OUTPUT ${QEL_MANPAGE}
  COMMAND qel-manpage ${QEL_MANPAGE}
  DEPENDS qel-manpage
  COMMENT "qel.1")
add_custom_target(qel_manpage ALL DEPENDS ${QEL_MANPAGE})

# Where each shell looks by default under the prefix. Debian's zsh does not read
# share/zsh/site-functions under /usr, so the package puts _qel in vendor-completions.
set(QEL_ZSH_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions CACHE STRING
    "where _qel is installed, under the prefix")
set(QEL_DOCS LICENSE README.md CACHE STRING "files installed in the documentation directory")

set(QEL_COMPLETIONS ${CMAKE_SOURCE_DIR}/packaging/completions)
install(TARGETS qel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QEL_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QEL_COMPLETIONS}/qel.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME qel)
install(FILES ${QEL_COMPLETIONS}/_qel DESTINATION ${QEL_ZSH_COMPLETIONS_DIR})
install(FILES ${QEL_COMPLETIONS}/qel.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
foreach(doc ${QEL_DOCS})
  install(FILES ${CMAKE_SOURCE_DIR}/${doc} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qel)
endforeach()
