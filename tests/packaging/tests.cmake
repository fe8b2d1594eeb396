# The packaging tests (label "packaging"): make install's rules into a DESTDIR, the man page's
# lint, the completions in real shells, the Debian package. Those that install share the build
# tree's install manifest, so they take turns.
set(QEL_PACKAGING_TESTS install manpage package)
if(TARGET qel-devserver)
  list(APPEND QEL_PACKAGING_TESTS completion)
endif()
foreach(t ${QEL_PACKAGING_TESTS})
  add_test(NAME packaging.${t}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/${t}_test.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR})
  set_tests_properties(packaging.${t} PROPERTIES LABELS packaging TIMEOUT 400)
  if(NOT t STREQUAL "manpage")
    set_tests_properties(packaging.${t} PROPERTIES RESOURCE_LOCK qel_install_manifest)
  endif()
endforeach()
