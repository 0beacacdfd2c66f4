# Third-party libraries as imported targets deps::<name>.
#
# Native build: Debian's own -dev packages.  Windows build: zlib from Debian's MinGW package;
# Little CMS 2, libjpeg-turbo, libmpg123, FFmpeg and Google Benchmark cross-built by tools/deps.sh
# into a cache outside the checkout, one folder per library under ${APP_DEPS_CACHE}/windows/<name>.
if(DEFINED ENV{QOR_CACHE})
  set(_cache_default $ENV{QOR_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_cache_default $ENV{XDG_CACHE_HOME}/qorplayer)
else()
  set(_cache_default $ENV{HOME}/.cache/qorplayer)
endif()
set(APP_DEPS_CACHE ${_cache_default} CACHE PATH "Cache of cross-built dependencies")

function(app_import_dep name header libnames)
  if(WIN32)
    set(root ${APP_DEPS_CACHE}/windows/${name})
    find_path(${name}_INCLUDE ${header} PATHS ${root}/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    find_library(${name}_LIBRARY NAMES ${libnames} PATHS ${root}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  else()
    find_path(${name}_INCLUDE ${header})
    find_library(${name}_LIBRARY NAMES ${libnames})
  endif()
  if(${name}_INCLUDE AND ${name}_LIBRARY)
    add_library(deps::${name} UNKNOWN IMPORTED GLOBAL)
    set_target_properties(deps::${name} PROPERTIES IMPORTED_LOCATION ${${name}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${${name}_INCLUDE})
  else()
    message(STATUS "Dependency ${name} not found (run tools/deps.sh)")
  endif()
endfunction()

if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)  # no DLL beside the program
endif()
find_package(ZLIB REQUIRED)
add_library(deps::zlib ALIAS ZLIB::ZLIB)

app_import_dep(lcms2 lcms2.h "lcms2")
app_import_dep(jpeg jpeglib.h "jpeg")
app_import_dep(mpg123 mpg123.h "mpg123")
if(TARGET deps::lcms2)
  # lcms2.h uses the "register" keyword that C++17 removed unless told not to.
  set_property(TARGET deps::lcms2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CMS_NO_REGISTER_KEYWORD)
endif()
if(WIN32 AND TARGET deps::mpg123)
  set_property(TARGET deps::mpg123 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS MPG123_STATIC)
endif()

# FFmpeg: only its headers take part in the build; the program loads its libraries at run time
# from a folder. APP_FFMPEG_LIB_DIR is where this build's libraries are (the cross-built DLLs, or
# Debian's shared libraries), for the tests and benchmarks.
if(WIN32)
  set(_ffmpeg_root ${APP_DEPS_CACHE}/windows/ffmpeg)
  find_path(ffmpeg_INCLUDE libavcodec/avcodec.h PATHS ${_ffmpeg_root}/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_file(ffmpeg_AVUTIL avutil-57.dll PATHS ${_ffmpeg_root}/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
else()
  find_path(ffmpeg_INCLUDE libavcodec/avcodec.h)
  find_library(ffmpeg_AVUTIL NAMES avutil)
endif()
if(ffmpeg_INCLUDE AND ffmpeg_AVUTIL)
  add_library(deps::ffmpeg INTERFACE IMPORTED GLOBAL)
  set_target_properties(deps::ffmpeg PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ffmpeg_INCLUDE})
  get_filename_component(_ffmpeg_dir ${ffmpeg_AVUTIL} DIRECTORY)
  set(APP_FFMPEG_LIB_DIR ${_ffmpeg_dir} CACHE INTERNAL "Folder of FFmpeg's libraries")
else()
  message(STATUS "Dependency ffmpeg not found (run tools/deps.sh)")
endif()

if(WIN32)
  app_import_dep(benchmark benchmark/benchmark.h "benchmark")
  if(TARGET deps::benchmark)
    set_property(TARGET deps::benchmark APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS BENCHMARK_STATIC_DEFINE)
    set_property(TARGET deps::benchmark APPEND PROPERTY INTERFACE_LINK_LIBRARIES shlwapi)
  endif()
else()
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    add_library(deps::benchmark ALIAS benchmark::benchmark)
  endif()
endif()
