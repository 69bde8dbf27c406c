# Tests are Windows programs. Each runs under Wine in a throw-away prefix of its own, cloned from a
# template that is made once per build folder.
enable_testing()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
find_path(KAVRI_GTEST_SOURCE CMakeLists.txt PATHS /usr/src/googletest NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT KAVRI_GTEST_SOURCE)
    message(FATAL_ERROR "GoogleTest sources not found: install the googletest package")
endif()
add_subdirectory(${KAVRI_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The throw-away prefix guard is a library of its own: the simulator's rack installer uses it too.
add_library(kavri_prefix_guard STATIC ${CMAKE_SOURCE_DIR}/tests/support/throwaway_prefix.cpp)
target_include_directories(kavri_prefix_guard PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(kavri_prefix_guard PUBLIC kavri_flags)

set(KAVRI_WINE_RUN ${CMAKE_SOURCE_DIR}/tests/support/wine-run)
set(KAVRI_WINE_ROOT ${CMAKE_BINARY_DIR}/wine)
set(KAVRI_WINE_OPTIONS)
if(KAVRI_CHECKED)
    set(KAVRI_WINE_OPTIONS --heap-check)
endif()

add_test(NAME wine.prefix COMMAND ${KAVRI_WINE_RUN} --template ${KAVRI_WINE_ROOT})
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)

# kavri_add_test(<name> SOURCES <files> [LIBRARIES <targets>] [TIMEOUT <seconds>])
# One executable, one CTest case, one Wine prefix.
function(kavri_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE kavri_test_support ${T_LIBRARIES})
    add_test(NAME ${name}
        COMMAND ${KAVRI_WINE_RUN} ${KAVRI_WINE_OPTIONS} ${KAVRI_WINE_ROOT} ${name} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${T_TIMEOUT})
endfunction()
