# The 64-bit ARM Linux build, cross-compiled (preset `arm64`, toolchain
# cmake/aarch64-linux-gnu.cmake): qel as on x86-64 Linux, its man page (written by the
# generator under qemu), the unit tests run under qemu, and the packages of `make package-arm64`.
# Only headers come from the host (fmt's, libcurl's): they describe every processor alike, and
# nothing here links a host library.

# -Wrestrict: GCC 12 sees overlapping copies in std::string's own inlined code at -O3 where
# there are none (GCC bug 105329), as in the Windows build.
set(QEL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Werror=unused-result -Wno-restrict)
if(QEL_WERROR)
  list(APPEND QEL_WARNINGS -Werror)
endif()

set(QEL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${QEL_HOST_HEADERS})
file(GLOB QEL_HOST_CURL LIST_DIRECTORIES true /usr/include/curl /usr/include/*-linux-gnu/curl)
if(NOT QEL_HOST_CURL)
  message(FATAL_ERROR "libcurl's headers not found (libcurl4-openssl-dev)")
endif()
list(GET QEL_HOST_CURL 0 QEL_HOST_CURL)
file(CREATE_LINK /usr/include/fmt ${QEL_HOST_HEADERS}/fmt SYMBOLIC)
file(CREATE_LINK ${QEL_HOST_CURL} ${QEL_HOST_HEADERS}/curl SYMBOLIC)
add_library(qelfmt STATIC ${CMAKE_SOURCE_DIR}/third_party/fmt/format.cpp)
target_include_directories(qelfmt SYSTEM PUBLIC ${QEL_HOST_HEADERS})

include(${CMAKE_SOURCE_DIR}/cmake/core.cmake)
qel_add_core(_windows)
target_link_libraries(qelcore PUBLIC qelfmt ${CMAKE_DL_LIBS})

# The C++ runtime linked into every program, as into the native qel: start-up maps no C++
# shared library, and the programs run where only the arm64 libc and libcurl are installed.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -static-libstdc++ -static-libgcc")

add_executable(qel src/main.cpp)
target_compile_options(qel PRIVATE ${QEL_WARNINGS})
target_link_libraries(qel PRIVATE qelcore)

include(${CMAKE_SOURCE_DIR}/packaging/packaging.cmake)

# --- tests, run under qemu ------------------------------------------------------------------

# Runs a program of this build under qemu, for the end-to-end comparisons of the native build's
# tests (tests/e2e/arm64_test.cpp).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/qemu-run
  CONTENT "#!/bin/sh\nexec \"${QEL_QEMU_AARCH64}\" -L / \"$@\"\n")
file(CHMOD ${CMAKE_BINARY_DIR}/qemu-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

enable_testing()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The unit tests but those of a server on loopback (cpp-httplib's, whose library exists here
# only for the build machine's processor, or the transport tests' own): the transports they
# test are the arm64 qel's in the end-to-end comparisons.
file(GLOB_RECURSE QEL_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
foreach(test ${QEL_UNIT_TESTS})
  file(STRINGS ${test} serverOnly REGEX "#include [<\"](httplib\\.h|([a-z/]+/)?(loopback|wire)\\.hpp)[>\"]")
  if(serverOnly)
    list(REMOVE_ITEM QEL_UNIT_TESTS ${test})
  endif()
endforeach()
add_executable(qel_unit_tests ${QEL_UNIT_TESTS})
target_include_directories(qel_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
target_compile_options(qel_unit_tests PRIVATE ${QEL_WARNINGS})
target_link_libraries(qel_unit_tests PRIVATE qelcore GTest::gtest GTest::gtest_main GTest::gmock util)
# One process for the whole suite: every emulated start costs its own translation of the code.
add_test(NAME arm64_unit_tests COMMAND qel_unit_tests)

# The package of `make package-arm64`: its contents, control fields and lintian, and the
# packaged qel run under qemu.
add_test(NAME packaging.package
  COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/package_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(packaging.package PROPERTIES LABELS packaging TIMEOUT 180
  ENVIRONMENT "QEL_PACKAGE_ARCH=arm64;QEL_RUN=${CMAKE_BINARY_DIR}/qemu-run")
