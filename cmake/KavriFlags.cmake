# Compiler and linker settings shared by every target of the project.
add_library(kavri_flags INTERFACE)
target_compile_definitions(kavri_flags INTERFACE
    WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_compile_options(kavri_flags INTERFACE
    -Wall -Wextra -Werror -Wno-cast-function-type
    # Keep source paths relative, so the file field of a status names the project's own file.
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
# The C++ and thread runtimes are linked in: the DLL imports only Windows' own libraries.
target_link_options(kavri_flags INTERFACE -static -static-libgcc -static-libstdc++)

if(KAVRI_CHECKED)
    target_compile_definitions(kavri_flags INTERFACE _GLIBCXX_ASSERTIONS)
    target_compile_options(kavri_flags INTERFACE
        -fsanitize=undefined -fsanitize-undefined-trap-on-error -fno-omit-frame-pointer)
endif()
