#!/bin/bash
# Cross-builds every Windows-side dependency of TRV Zode from the Debian 12 source packages in $W/deps
# (fetched by sources.sh) into $P as static libraries, one after the other with -j$J, timing each.
# Usage: W=$HOME/zode-win P=$HOME/zode-win/prefix J=4 deps.sh [names...]
set -uo pipefail
W=${W:-$HOME/zode-win}; P=${P:-$W/prefix}; D=$W/deps; B=$W/build; J=${J:-4}
S=$(cd "$(dirname "$0")" && pwd)
mkdir -p $P $B $W/logs; T=$W/logs/times.txt
export WINBUILD_PREFIX=$P WINBUILD_EMULATOR=OFF
export PKG_CONFIG_LIBDIR=$P/lib/pkgconfig:$P/share/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig
MW=/usr/x86_64-w64-mingw32
ZLIB=(-DZLIB_LIBRARY=$MW/lib/libz.a -DZLIB_INCLUDE_DIR=$MW/include)
cpu() { times > $W/logs/.times; CPU=$(tr 'ms\n' '   ' < $W/logs/.times | awk '{print $5*60+$6, $7*60+$8}'); }  # children's user, sys (no subshell: times must see this shell's children)
timed() { local name=$1; shift; local t0=$(date +%s) c0; cpu; c0=$CPU
  echo "[$(date +%T)] $name start; load $(cut -d' ' -f1-3 /proc/loadavg)"
  if "$@" > $W/logs/$name.log 2>&1; then r=ok; else r=FAIL; fi
  local t1=$(date +%s) c1; cpu; c1=$CPU
  local cpus=$(echo "$c0 $c1" | awk '{printf "%d", ($3+$4)-($1+$2)}')
  printf '%-14s %-4s wall %5ds  cpu %5ds  load-at-end %s\n' $name $r $((t1-t0)) $cpus "$(cut -d' ' -f1-3 /proc/loadavg)" | tee -a $T; }
cm() { local name=$1 s=$2; shift 2
  rm -rf $B/$name
  cmake -S $s -B $B/$name -G Ninja -DCMAKE_TOOLCHAIN_FILE=$S/toolchain-mingw64.cmake -DWINBUILD_PREFIX=$P \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$P -DBUILD_SHARED_LIBS=OFF "${ZLIB[@]}" "$@" &&
  cmake --build $B/$name -j $J && cmake --install $B/$name; }

b_nlohmann() { cm nlohmann $D/nlohmann-json3-*/ -DJSON_BuildTests=OFF -DJSON_Install=ON; }
b_fmt() { cm fmt $D/fmtlib-*/ -DFMT_TEST=OFF -DFMT_DOC=OFF; }
b_pugixml() { cm pugixml $D/pugixml-*/ -DPUGIXML_BUILD_TESTS=OFF; }
b_googletest() { cm googletest $D/googletest-*/; }
b_libzip() { cm libzip $D/libzip-*/ -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF; }
b_openssl() ( cd $D/openssl-3.*/ && { make distclean >/dev/null 2>&1 || true; } &&
  ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- no-shared no-tests --prefix=$P --libdir=lib --openssldir=$P/ssl &&
  make -j$J build_libs && make install_dev )  # libraries and headers only: no openssl.exe  # a subshell: the cd must not move later steps
b_curl() { cm curl $D/curl-*/ -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_ZLIB=ON -DENABLE_UNICODE=ON -DCURL_STATICLIB=ON -DCURL_DISABLE_LDAP=ON; }
b_glfw() { cm glfw $D/glfw3-*/ -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF; }
b_freetype() { cm freetype $D/freetype-*/ -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_BZIP2=ON -DFT_REQUIRE_ZLIB=ON; }
b_jpeg() { cm jpeg $D/libjpeg-turbo-*/ -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DCMAKE_ASM_NASM_COMPILER=nasm; }
b_spng() { cm spng $D/libspng-*/ -DSPNG_SHARED=ON -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF -DENABLE_OPT=ON &&
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: spng\nDescription: PNG decoding and encoding library (static)\nVersion: 0.7.3\nLibs: -L${libdir} -lspng_static\nLibs.private: -lz\nRequires.private: zlib\nCflags: -I${includedir} -DSPNG_STATIC\n' $P > $P/lib/pkgconfig/spng.pc; }
b_stb() ( rm -rf $B/stb && cp -a $D/libstb-*/ $B/stb && cd $B/stb &&
  make -j$J CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar MULTIARCH=x86_64-w64-mingw32 PREFIX=$P LIBDIR=lib CFLAGS=-O2 libstb.a stb.pc &&
  make PREFIX=$P LIBDIR=lib MULTIARCH=x86_64-w64-mingw32 install-static install-header 2>/dev/null ||
  { install -d $P/include/stb $P/lib/pkgconfig && install -m644 *.h deprecated/stb.h $P/include/stb/ && install -m644 libstb.a $P/lib/ && install -m644 stb.pc $P/lib/pkgconfig/; }; )
b_imgui() { rm -rf $B/imgui-src && cp -a $D/imgui-*/ $B/imgui-src && cp $S/imgui-CMakeLists.txt $B/imgui-src/CMakeLists.txt &&
  cm imgui $B/imgui-src -DSTB_INCLUDE=$P/include; }
b_icu() { local s=$(echo $D/icu-*/source) x=$B/icu-hosttools; rm -rf $x $B/icu-mingw; mkdir -p $x/bin $x/lib $x/config $B/icu-mingw &&
  # No native ICU build: Debian's icu-devtools (the same 72.1) stand in for the cross build's tool folder
  # that configure asks for.
  for t in /usr/bin/{derb,genbrk,gencfu,gencnval,gendict,genrb,icuinfo,makeconv,pkgdata,uconv} /usr/sbin/{escapesrc,genccode,gencmn,gennorm2,gensprep,icupkg}; do ln -s $t $x/bin/; done &&
  printf 'CROSS_ICU_VERSION=72.1\nTOOLEXEEXT=\nTOOLBINDIR=$(cross_buildroot)/bin\nTOOLLIBDIR=$(cross_buildroot)/lib\nINVOKE=\nPKGDATA_INVOKE=\n' > $x/config/icucross.mk &&
  printf 'CURR_FULL_DIR?=$(shell pwd | sed "s/ /\\\\ /g")\n' > $x/config/icucross.inc &&
  (cd $B/icu-mingw && $s/configure --host=x86_64-w64-mingw32 --with-cross-build=$x --prefix=$P \
    --enable-static --disable-shared --with-data-packaging=static --disable-tests --disable-samples --disable-extras --disable-tools \
    CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix CFLAGS=-O2 CXXFLAGS="-O2 -std=c++17" \
    CPPFLAGS=-DU_STATIC_IMPLEMENTATION &&
    # The project uses only ICU's common library (UnicodeString, Locale, uchar, ustring), whose case and
    # property tables are built in: i18n, io, the tools and the data archive are not built (the program
    # links an empty common data of its own, src/core/icu_data.cpp).
    mkdir -p lib bin && make -j$J -C common &&  # lib/ bin/: made by the top-level make otherwise
    make -C common install && make install-headers-recursive 2>/dev/null; true) &&
  test -f $P/lib/libsicuuc.a; }

ALL="nlohmann fmt pugixml googletest libzip openssl curl glfw freetype jpeg spng stb imgui icu"
# icu needs the host package icu-devtools (same version as the source package)
echo "=== run $(date +%F' '%T) J=$J $(nproc) cpus" >> $T
t0=$(date +%s)
for n in ${@:-$ALL}; do timed $n b_$n; done
echo "total $(( $(date +%s)-t0 ))s; prefix $(du -sh $P | cut -f1)" | tee -a $T
