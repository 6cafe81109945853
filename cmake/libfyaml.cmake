# The YAML library, compiled from the source scripts/fetch-libfyaml.sh puts in
# build-deps/, as a static library with this build's own flags (so the
# sanitizer and fuzzing builds instrument it too). The library's own build
# files are not used: they name a wrong version and build tools we don't need.
set(VELMO_FYAML_VERSION 0.8)
set(VELMO_FYAML_SOURCE "${PROJECT_SOURCE_DIR}/build-deps/libfyaml-${VELMO_FYAML_VERSION}"
    CACHE PATH "Source of libfyaml ${VELMO_FYAML_VERSION} (scripts/fetch-libfyaml.sh)")
if(NOT EXISTS "${VELMO_FYAML_SOURCE}/.fetched")
  message(FATAL_ERROR "libfyaml ${VELMO_FYAML_VERSION} is missing from ${VELMO_FYAML_SOURCE}: "
                      "run scripts/install-deps.sh (or scripts/fetch-libfyaml.sh)")
endif()

file(GLOB VELMO_FYAML_SOURCES "${VELMO_FYAML_SOURCE}/src/lib/*.c")
list(APPEND VELMO_FYAML_SOURCES "${VELMO_FYAML_SOURCE}/src/xxhash/xxhash.c")
add_library(velmo_fyaml STATIC ${VELMO_FYAML_SOURCES})
target_include_directories(velmo_fyaml SYSTEM PUBLIC "${VELMO_FYAML_SOURCE}/include")
target_include_directories(velmo_fyaml PRIVATE "${VELMO_FYAML_SOURCE}/src/lib"
                                               "${VELMO_FYAML_SOURCE}/src/xxhash")
# What Debian's configure step defines for this library on Linux.
target_compile_definitions(velmo_fyaml PRIVATE _GNU_SOURCE VERSION="${VELMO_FYAML_VERSION}" HAVE_QSORT_R=1)
# libfyaml 0.8 builds numbers from input in int and range-checks them after
# the fact (a \U escape, a %YAML version number), counting on wraparound:
# -fwrapv makes that defined behaviour. Its assertions are off in every
# build, so the tests and the fuzz target run the library as velmo ships it;
# where one would fire (a double-quoted scalar cut off after a backslash)
# the code goes on to fail the text cleanly.
target_compile_options(velmo_fyaml PRIVATE -fwrapv)
target_compile_definitions(velmo_fyaml PRIVATE NDEBUG)
# Not our code: its warnings are not ours to fix, and -Werror must not stop on them.
target_compile_options(velmo_fyaml PRIVATE -w)
set_target_properties(velmo_fyaml PROPERTIES C_STANDARD 11 C_EXTENSIONS ON)
