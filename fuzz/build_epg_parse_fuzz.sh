#!/bin/sh
# Builds epg_parse_fuzz from the pure guide-reading sources only.
#
# clang 14 with libstdc++ 12 stops on the coroutine units of zelmora_core
# ("Cannot represent a difference across sections"), so the CMake fuzz build
# cannot link that library. The guide reader needs none of them.
#
#   fuzz/build_epg_parse_fuzz.sh [OUTPUT_DIR]   (default: build-fuzz/epg)
#   build-fuzz/epg/epg_parse_fuzz -max_total_time=180 build-fuzz/epg/corpus fuzz/corpus/epg_parse
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$src/build-fuzz/epg}
mkdir -p "$out/corpus"
qt_inc=$(pkg-config --cflags Qt6Core)
qt_lib=$(pkg-config --libs Qt6Core)
flags="-std=c++20 -O1 -g -fno-omit-frame-pointer -fPIC -Wall -Wextra -DQT_NO_DEBUG -I$src/src -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro -I/usr/include/qcoro6/QCoro $qt_inc"
/usr/lib/qt6/libexec/moc "$src/src/core/clock.h" -o "$out/moc_clock.cpp"
objs=""
for f in services/xtream_epg_parser.cpp services/xtream_json.cpp models/epg_program.cpp models/playlist_models.cpp \
         core/clock.cpp core/log.cpp core/failure.cpp; do
    o="$out/$(basename "$f" .cpp).o"
    clang++ $flags -fsanitize=fuzzer-no-link,address,undefined -c "$src/src/$f" -o "$o"
    objs="$objs $o"
done
clang++ $flags -I"$src/src/core" -c "$out/moc_clock.cpp" -o "$out/moc_clock.o"
clang++ $flags -fsanitize=fuzzer,address,undefined "$src/fuzz/epg_parse_fuzz.cpp" $objs "$out/moc_clock.o" \
    $qt_lib -lsimdjson -o "$out/epg_parse_fuzz"
echo "$out/epg_parse_fuzz"
