# app_compile_shaders(TARGET DIR dir HEADER path NAMESPACE ns [DEPENDS file...])
#
# Compiles every shader declared in DIR/*.hlsl (lines "//! shader NAME ENTRY TARGET") into the
# generated header HEADER (included as "HEADER" by TARGET's sources), with the bytecode of each
# shader as an array NAME and the list AllShaders in namespace NS. Windows build only: the
# compiler is the Direct3D shader compiler library, run by tools/hlslc under Wine. The header is
# made again only when a .hlsl or .hlsli file of DIR, a file of DEPENDS (include files kept
# elsewhere) or the compiler tool changes.
function(app_compile_shaders target)
  cmake_parse_arguments(A "" "DIR;HEADER;NAMESPACE" "DEPENDS" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  if(NOT TARGET hlslc)
    add_executable(hlslc ${PROJECT_SOURCE_DIR}/tools/hlslc/hlslc.cpp)
    target_include_directories(hlslc PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${A_DIR}/*.hlsl)
  file(GLOB includes CONFIGURE_DEPENDS ${A_DIR}/*.hlsli)
  set(gen_root ${CMAKE_BINARY_DIR}/generated)
  set(out ${gen_root}/${A_HEADER})
  get_filename_component(out_dir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/wine-tool.sh $<TARGET_FILE:hlslc> -o ${out} -n ${A_NAMESPACE} ${sources}
    DEPENDS hlslc ${sources} ${includes} ${A_DEPENDS}
    COMMENT "Compiling the shaders of ${A_DIR}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PUBLIC ${gen_root})
endfunction()
