# The library every program and test of a build links: all of src/ but the entry points and
# the other systems' platform files (those ending in other_suffix), with the commit, the build
# date and the project's version generated beside it, refreshed on every build but rewritten
# only when the commit changes.
function(qel_add_core other_suffix)
  set(info ${CMAKE_BINARY_DIR}/generated/buildinfo.cpp)
  add_custom_target(qel_buildinfo
    COMMAND ${CMAKE_COMMAND} -DOUT=${info} -DSRC=${CMAKE_SOURCE_DIR} -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/buildinfo.cmake
    BYPRODUCTS ${info}
    COMMENT "build info")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
  list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/src/main.cpp ${CMAKE_SOURCE_DIR}/src/main_windows.cpp)
  list(FILTER srcs EXCLUDE REGEX "${other_suffix}\\.cpp$")
  add_library(qelcore STATIC ${srcs} ${info})
  add_dependencies(qelcore qel_buildinfo)
  target_include_directories(qelcore PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(qelcore PRIVATE ${QEL_WARNINGS})
endfunction()
