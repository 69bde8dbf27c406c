# Boost is used for headers only. The cross compiler is shown just the boost folder of the host, never
# the host's other headers.
find_path(KAVRI_HOST_BOOST_DIR boost/version.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT KAVRI_HOST_BOOST_DIR)
    message(FATAL_ERROR "Boost headers not found: install libboost1.81-dev")
endif()
set(KAVRI_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${KAVRI_BOOST_INCLUDE})
file(CREATE_LINK ${KAVRI_HOST_BOOST_DIR}/boost ${KAVRI_BOOST_INCLUDE}/boost SYMBOLIC)
add_library(kavri_boost INTERFACE)
target_include_directories(kavri_boost SYSTEM INTERFACE ${KAVRI_BOOST_INCLUDE})
target_compile_definitions(kavri_boost INTERFACE BOOST_ALL_NO_LIB BOOST_USE_WINDOWS_H)
