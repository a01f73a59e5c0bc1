#!/bin/sh
# The link arguments of a benchmark built outside CMake: every library of the
# build in one group, so that a layer's new dependencies need no edit here,
# then the system libraries they use.
# Usage: sh bench/link_libraries.sh BUILD_DIR
set -eu
echo -Wl,--start-group "$1"/src/*/*.a -Wl,--end-group \
    -lpugixml -lexpat -lfmt $(pkg-config --libs libpcre2-8 gmpxx mpfr) -ldl -pthread
