# The Windows build, cross-compiled with mingw-w64 (preset `windows`, toolchain
# cmake/mingw-w64-x86_64.cmake): qel.exe, self-contained (only DLLs Windows ships), the unit
# tests run under wine, and the zip and the installer of `make windows`.

# -Wrestrict: GCC 12 sees overlapping copies in std::string's own inlined code at -O3 where
# there are none (GCC bug 105329); here, not on Linux, the inlining brings it out.
set(QEL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wno-restrict)
if(QEL_WERROR)
  list(APPEND QEL_WARNINGS -Werror)
endif()

# Debian's fmt headers (libfmt-dev) serve every target system; only they are taken from the
# host, with fmt's compiled part built here as on Linux.
set(QEL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${QEL_HOST_HEADERS})
file(CREATE_LINK /usr/include/fmt ${QEL_HOST_HEADERS}/fmt SYMBOLIC)
add_library(qelfmt STATIC ${CMAKE_SOURCE_DIR}/third_party/fmt/format.cpp)
target_include_directories(qelfmt SYSTEM PUBLIC ${QEL_HOST_HEADERS})

include(${CMAKE_SOURCE_DIR}/cmake/core.cmake)
qel_add_core(_posix)
# Windows 10 and later; the W functions throughout.
target_compile_definitions(qelcore PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00)
target_link_libraries(qelcore PUBLIC qelfmt winhttp advapi32)

# What Explorer's Properties page and the installed-apps list say of qel: the version from
# project(), the rest here and in LICENSE.
set(QEL_PUBLISHER "the qel authors")
set(QEL_DESCRIPTION "qel, a command-line client for a task-management service")
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE QEL_LICENSE_NAME LIMIT_COUNT 1)
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE QEL_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(APPEND QEL_COPYRIGHT ". ${QEL_LICENSE_NAME}.")

# The version resource and the application manifest, compiled with windres.
enable_language(RC)
set(QEL_MANIFEST ${CMAKE_SOURCE_DIR}/packaging/windows/qel.exe.manifest)
set(QEL_RC ${CMAKE_BINARY_DIR}/generated/qel.rc)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/qel.rc.in ${QEL_RC} @ONLY)
set_source_files_properties(${QEL_RC} PROPERTIES OBJECT_DEPENDS ${QEL_MANIFEST})

add_executable(qel src/main_windows.cpp ${QEL_RC})
target_compile_options(qel PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QEL_WARNINGS}>)
target_link_libraries(qel PRIVATE qelcore)
# wmain; the C++ runtime, libgcc and winpthread linked in, so that qel.exe runs on its own;
# no symbols (a user's program, not a debugging build).
target_link_options(qel PRIVATE -municode -static -s)

# --- tests, run under wine ------------------------------------------------------------------

# Runs a program of this build under wine: a prefix inside the build folder (made once, on
# first use), no debug chatter, and one wine server kept alive between runs.
set(QEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
find_program(QEL_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(QEL_WINESERVER wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE @ONLY)

enable_testing()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The unit tests that include nothing of a POSIX system and no cpp-httplib server (which
# exists here only for Linux); tests/windows holds the tests of the Windows platform files.
file(GLOB_RECURSE QEL_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/windows/*.cpp)
foreach(test ${QEL_UNIT_TESTS})
  file(STRINGS ${test} posixOnly REGEX
    "#include [<\"](unistd|pty|termios|fcntl|poll|signal|dlfcn|sys/[a-z]+|httplib)\\.h[>\"]|#include \"([a-z/]+/)?(tempdir|loopback)\\.hpp\"")
  if(posixOnly)
    list(REMOVE_ITEM QEL_UNIT_TESTS ${test})
  endif()
endforeach()
add_executable(qel_unit_tests ${QEL_UNIT_TESTS})
target_include_directories(qel_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
target_compile_options(qel_unit_tests PRIVATE ${QEL_WARNINGS})
target_link_libraries(qel_unit_tests PRIVATE qelcore GTest::gtest GTest::gtest_main GTest::gmock ws2_32
  version)
target_link_options(qel_unit_tests PRIVATE -static)
add_test(NAME windows_unit_tests COMMAND ${CMAKE_BINARY_DIR}/wine-run $<TARGET_FILE:qel_unit_tests>)
set_tests_properties(windows_unit_tests PROPERTIES ENVIRONMENT "QEL_EXE=$<TARGET_FILE:qel>")

# `make windows`: qel.exe with the README in qel-<version>-windows-amd64.zip.
set(QEL_ZIP ${CMAKE_BINARY_DIR}/qel-${PROJECT_VERSION}-windows-amd64.zip)
add_custom_command(OUTPUT ${QEL_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf zip ${QEL_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory zip
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qel> ${CMAKE_SOURCE_DIR}/README.md zip/
  COMMAND ${CMAKE_COMMAND} -E chdir zip ${CMAKE_COMMAND} -E tar cf ${QEL_ZIP} --format=zip qel.exe README.md
  DEPENDS qel ${CMAKE_SOURCE_DIR}/README.md
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "qel-${PROJECT_VERSION}-windows-amd64.zip")
add_custom_target(qel_zip ALL DEPENDS ${QEL_ZIP})

# `make windows`: the installer, qel-<version>-windows-amd64.msi (packaging/windows/).
set(QEL_MSI ${CMAKE_BINARY_DIR}/qel-${PROJECT_VERSION}-windows-amd64.msi)
set(QEL_MAKE_MSI ${CMAKE_SOURCE_DIR}/packaging/windows/make-msi)
add_custom_command(OUTPUT ${QEL_MSI}
  COMMAND ${QEL_MAKE_MSI} ${PROJECT_VERSION} ${QEL_PUBLISHER} $<TARGET_FILE:qel>
          ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${QEL_MSI}
  DEPENDS qel ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${QEL_MAKE_MSI}
          ${CMAKE_SOURCE_DIR}/packaging/windows/qel.wxs
  VERBATIM
  COMMENT "qel-${PROJECT_VERSION}-windows-amd64.msi")
add_custom_target(qel_msi ALL DEPENDS ${QEL_MSI})

# The installer installed, upgraded and removed by msiexec under wine, in a prefix of its own:
# what it writes to the user's PATH stays out of the prefix the other tests run qel.exe in.
set(QEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-msi)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-msi-run
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE @ONLY)
add_test(NAME packaging.msi
  COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/msi_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(packaging.msi PROPERTIES LABELS packaging TIMEOUT 600)
