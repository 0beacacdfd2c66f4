#!/usr/bin/env bash
# Installs what building and testing need, and nothing that is already there:
#  - Debian packages (the cross compiler, Wine, Xvfb, the native -dev libraries, test tools, clang
#    with libFuzzer for the fuzz targets; fonts whose coverage the text tests know: Latin and
#    Hebrew (Liberation Sans, Ezra SIL), Devanagari (Lohit Devanagari), which Wine finds through
#    fontconfig);
#  - static MinGW builds of Little CMS 2, libjpeg-turbo and libmpg123, and FFmpeg's DLLs, cross-built
#    from Debian's source packages into a cache outside the checkout, keyed by version and recipe,
#    reused when present.
# Safe to run again: a second run on the same machine only checks.
#
#   tools/deps.sh              everything
#   tools/deps.sh --packages   the Debian packages only
#   tools/deps.sh --windows    the cross-built libraries only (the packages must be there)
set -euo pipefail
WHAT=${1:-all}
case "$WHAT" in all|--packages|--windows) ;; *) echo "deps.sh: unknown option $WHAT" >&2; exit 2 ;; esac

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/cache-dir.sh"
JOBS=${JOBS:-$(nproc)}

log() { printf '[deps] %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

DEB_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  wine wine64 fonts-wine fonts-dejavu-core xvfb x11-apps imagemagick xdotool
  fonts-liberation2 fonts-sil-ezra fonts-lohit-deva
  cmake ninja-build ccache make pkg-config nasm dpkg-dev xz-utils
  g++ googletest libbenchmark-dev liblcms2-dev libjpeg62-turbo-dev libmpg123-dev zlib1g-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  ffmpeg libjpeg-turbo-progs netpbm unicode-data
  clang-14 libclang-rt-14-dev
)

APT_UPDATED=0
apt_update_once() {
  if [ "$APT_UPDATED" = 0 ]; then
    log "apt-get update"
    as_root apt-get update -qq
    APT_UPDATED=1
  fi
}

recipe_benchmark() {
  cmake -S . -B build -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64 \
    -DCMAKE_C_COMPILER=$HOST-gcc-posix -DCMAKE_CXX_COMPILER=$HOST-g++-posix \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$1" -DBUILD_SHARED_LIBS=OFF \
    -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
    -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_ENABLE_INSTALL=ON
  cmake --build build -j"$JOBS" --target benchmark
  mkdir -p "$1/lib" "$1/include/benchmark"
  cp build/src/libbenchmark.a "$1/lib/"
  cp include/benchmark/*.h "$1/include/benchmark/"
  if [ -f build/include/benchmark/export.h ]; then cp build/include/benchmark/export.h "$1/include/benchmark/"; fi
}

install_debian_packages() {
  local missing=()
  for p in "${DEB_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt_update_once
    log "installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# Source packages come from the same suites as the machine's binary packages: the deb-src entry
# is derived from the machine's own apt sources, so no archive address is written anywhere here.
enable_deb_src() {
  local target=/etc/apt/sources.list.d/qorplayer-deb-src.sources
  [ -f "$target" ] && return 0
  local src=/etc/apt/sources.list.d/debian.sources
  if [ -f "$src" ]; then
    sed -n '/^Types:/,/^$/p' "$src" | sed 's/^Types: deb$/Types: deb-src/' | as_root tee "$target" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | as_root tee "${target%.sources}.list" >/dev/null
  fi
  APT_UPDATED=0
  apt_update_once
}

# debian_version PACKAGE -> the newest version of that source package apt knows, e.g. 2.14-2+deb12u1
debian_version() {
  local best="" v
  for v in $(apt-cache showsrc "$1" 2>/dev/null |
               awk -v p="$1" '/^Package: /{take = ($2 == p)} take && /^Version: /{print $2}'); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  echo "$best"
}

# upstream_version DEBIAN_VERSION -> the upstream part (no epoch, no Debian revision), e.g. 2.14
upstream_version() {
  local v=${1#*:}
  echo "${v%-*}"
}

source_version() {
  local v
  v=$(debian_version "$1")
  if [ -z "$v" ]; then enable_deb_src; v=$(debian_version "$1"); fi
  [ -n "$v" ] || { log "apt knows no source package $1"; exit 1; }
  echo "$v"
}

# fetch_source PACKAGE DEBIAN_VERSION -> prints the folder of the unpacked upstream tarball of
# exactly that version; a tarball of another version left in the download folder is never used.
fetch_source() {
  local pkg=$1 debver=$2 dl="$QOR_CACHE/src/$1" up tarball
  up=$(upstream_version "$debver")
  mkdir -p "$dl"
  tarball=$(ls "$dl/${pkg}_${up}".orig.tar.* 2>/dev/null | head -n 1 || true)
  if [ -z "$tarball" ]; then
    enable_deb_src
    log "downloading the source of $pkg $debver"
    (cd "$dl" && apt-get source --download-only "$pkg=$debver" >/dev/null 2>&1 || true)
    tarball=$(ls "$dl/${pkg}_${up}".orig.tar.* 2>/dev/null | head -n 1 || true)
    [ -n "$tarball" ] || { log "could not download the source of $pkg $debver"; exit 1; }
  fi
  local work
  work=$(mktemp -d "$QOR_CACHE/build.XXXXXX")
  tar -xf "$tarball" -C "$work"
  find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# build_cached NAME RECIPE_FUNCTION: builds into $QOR_CACHE/pkgs/NAME-VERSION-RECIPEHASH and points
# $QOR_CACHE/windows/NAME at it.
build_cached() {
  local name=$1 pkg=$2 recipe=$3 debver ver hash dest
  debver=$(source_version "$pkg")
  ver=$(upstream_version "$debver")
  hash=$(declare -f "$recipe" | sha1sum | cut -c1-8)
  dest="$QOR_CACHE/pkgs/$name-$ver-$hash"
  if [ ! -f "$dest/.complete" ]; then
    log "cross-building $name $ver"
    rm -rf "$dest"
    local srcdir
    srcdir=$(fetch_source "$pkg" "$debver")
    # The recipe stops at its first failing command: run as the left side of "||" it would not
    # (bash ignores errexit there), and a half-built library would be cached as complete.
    local rc=0
    set +e
    ( set -e; cd "$srcdir"; "$recipe" "$dest" ) > "$QOR_CACHE/$name-build.log" 2>&1
    rc=$?
    set -e
    if [ "$rc" != 0 ]; then
      log "building $name failed; see $QOR_CACHE/$name-build.log"; tail -n 30 "$QOR_CACHE/$name-build.log" >&2
      rm -rf "$dest" "$(dirname "$srcdir")"; exit 1
    fi
    rm -rf "$(dirname "$srcdir")"
    touch "$dest/.complete"
  fi
  mkdir -p "$QOR_CACHE/windows"
  ln -sfn "$dest" "$QOR_CACHE/windows/$name"
}

HOST=x86_64-w64-mingw32
MINGW_ENV=(CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib STRIP=$HOST-strip)

recipe_lcms2() {
  env "${MINGW_ENV[@]}" CFLAGS="-O2" ./configure --host=$HOST --prefix="$1" \
    --enable-static --disable-shared --without-jpeg --without-tiff --without-zlib
  make -j"$JOBS" -C src install
  make -C include install
}

recipe_libjpeg_turbo() {
  cmake -S . -B build -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64 \
    -DCMAKE_C_COMPILER=$HOST-gcc-posix -DCMAKE_RC_COMPILER=$HOST-windres \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$1" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DWITH_JPEG7=OFF
  cmake --build build -j"$JOBS" --target jpeg-static
  mkdir -p "$1/lib" "$1/include"
  cp build/libjpeg.a "$1/lib/"
  cp jpeglib.h jmorecfg.h jerror.h build/jconfig.h "$1/include/"
}

recipe_mpg123() {
  env "${MINGW_ENV[@]}" CFLAGS="-O2" ./configure --host=$HOST --prefix="$1" \
    --enable-static --disable-shared --disable-components --enable-libmpg123 --with-cpu=x86-64_alone
  make -j"$JOBS"
  make install
}

# FFmpeg as the DLLs the program loads at run time, configured for what it plays and nothing more,
# so that a cold build stays short: the decoders, demuxers and parsers of the video and audio
# files a show may hold (and of the still images it decodes through FFmpeg), the picture and
# sample converters, Direct3D 11 video decoding, and a filter library holding only what a graph
# needs to start and end. No encoders, muxers, devices, programs, documentation or network.
# Autodetection is off, so threads and zlib are asked for by name. LGPL only.
recipe_ffmpeg() {
  # (the lists sit inside the recipe, so that a change to them is a new cache entry)
  local video=h264,hevc,mpeg1video,mpeg2video,mpeg4,h263,msmpeg4v1,msmpeg4v2,msmpeg4v3,wmv1,wmv2,wmv3
  video+=,vc1,flv,vp6,vp6a,vp6f,vp8,vp9,av1,rv10,rv20,rv30,rv40,mjpeg,theora,dvvideo,prores,ffv1
  video+=,rawvideo,png,tiff,webp
  local audio=aac,aac_latm,ac3,eac3,dca,mp1,mp2,mp3,mp1float,mp2float,mp3float,vorbis,opus,flac,alac
  audio+=,wmav1,wmav2,wmapro,cook,ra_144,ra_288,amrnb,amrwb,pcm_s16le,pcm_s16be,pcm_u8,pcm_s24le
  audio+=,pcm_s24be,pcm_s32le,pcm_f32le,pcm_f64le,pcm_alaw,pcm_mulaw,pcm_dvd,pcm_bluray
  audio+=,adpcm_ima_wav,adpcm_ms,adpcm_ima_qt
  local demuxers=avi,mov,matroska,mpegps,mpegts,mpegvideo,m4v,h264,hevc,asf,flv,live_flv,rm,ogg
  demuxers+=,wav,w64,flac,mp3,aac,ac3,eac3,dts,dv,mjpeg,amr,aiff,caf,ivf,obu
  demuxers+=,image_tiff_pipe,image_webp_pipe
  local parsers=h264,hevc,mpeg4video,mpegvideo,mpegaudio,aac,aac_latm,ac3,dca,vc1,vp3,vp8,vp9,av1
  parsers+=,flac,vorbis,opus,mjpeg,png,webp,h263,rv30,rv40,cook
  # (each codec's d3d11va2 entry is built from the source its d3d11va entry brings in)
  local hwaccels=h264_d3d11va,hevc_d3d11va,vp9_d3d11va,av1_d3d11va,mpeg2_d3d11va,vc1_d3d11va
  hwaccels+=,wmv3_d3d11va,h264_d3d11va2,hevc_d3d11va2,vp9_d3d11va2,av1_d3d11va2,mpeg2_d3d11va2
  hwaccels+=,vc1_d3d11va2,wmv3_d3d11va2
  # zlib and the thread library linked in: a folder searched first that holds only their archives
  mkdir -p static-libs
  local lib
  for lib in libz.a libwinpthread.a; do ln -sf "$($HOST-gcc-posix -print-file-name=$lib)" static-libs/; done
  ln -sf libwinpthread.a static-libs/libpthread.a
  ./configure --prefix="$1" --target-os=mingw32 --arch=x86_64 --cross-prefix=$HOST- \
    --cc=$HOST-gcc-posix --enable-shared --disable-static --disable-debug \
    --disable-programs --disable-doc --disable-network --disable-autodetect \
    --disable-everything --disable-avdevice --disable-postproc \
    --enable-w32threads --enable-zlib --enable-d3d11va \
    --enable-decoder="$video,$audio" --enable-demuxer="$demuxers" --enable-parser="$parsers" \
    --enable-hwaccel="$hwaccels" --enable-filter=buffer,buffersink,format,scale,null \
    --extra-ldflags="-static-libgcc -L$PWD/static-libs"
  make -j"$JOBS"
  make install
  # The DLLs must need nothing but each other and the system's own libraries.
  if $HOST-objdump -p "$1"/bin/*.dll | grep -i 'DLL Name' | grep -Eiq 'libgcc|winpthread|libz|zlib1'; then
    echo "an FFmpeg DLL imports a MinGW run-time library"; exit 1
  fi
}

if [ "$WHAT" != --windows ]; then
  install_debian_packages
fi
[ "$WHAT" = --packages ] && exit 0

# The source packages are asked for once, before the builds start side by side: apt's lists are
# not to be updated by several of them at a time.
mkdir -p "$QOR_CACHE"
for pkg in lcms2 libjpeg-turbo mpg123 ffmpeg benchmark; do source_version "$pkg" >/dev/null; done

# The four libraries need nothing of each other: they build side by side, so that the
# one-threaded steps of one (configure scripts, archives) overlap the compiling of another.
pids=()
build_cached lcms2 lcms2 recipe_lcms2 & pids+=($!)
build_cached jpeg libjpeg-turbo recipe_libjpeg_turbo & pids+=($!)
build_cached mpg123 mpg123 recipe_mpg123 & pids+=($!)
build_cached ffmpeg ffmpeg recipe_ffmpeg & pids+=($!)
# Google Benchmark, for the benchmarks run under Wine (the windows-bench preset). CI builds no
# benchmark program, so it skips this build.
if [ "${CI:-}" != true ]; then
  build_cached benchmark benchmark recipe_benchmark & pids+=($!)
fi
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || { log "a library did not build"; exit 1; }
log "dependencies ready in $QOR_CACHE"
