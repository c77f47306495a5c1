# The library is built as layers, each a static library that may use only the
# layers below it:
#
#   platform -> text -> component -> refine -> search -> services -> cli, ui
#
# The rule is enforced by include roots: the source tree itself is not on any
# include path. Each layer gets a directory in the build tree holding one link,
# <layer> -> its sources, and a target sees only its own root and those of the
# layers it links. An #include "search/..." from text/ then fails to compile.
# Every header of a layer is also compiled on its own against that layer, so a
# header that reaches up fails too, even when only higher layers include it.

option(QEL_CHECK_HEADERS "Compile every header of a layer on its own against that layer" ON)

# qel_layer(<layer> SOURCES ... [DEPENDS <lower layers>] [LIBS <other libraries>]
#           [PUBLIC_HEADERS <headers>])
# Creates the target qel_<layer> from the sources of the calling directory.
# PUBLIC_HEADERS are the layer's part of the installed library's interface
# (cmake/QelInstall.cmake installs them and what they include).
function(qel_layer layer)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS;LIBS;PUBLIC_HEADERS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${layer} SYMBOLIC)

  add_library(qel_${layer} STATIC ${L_SOURCES})
  set_target_properties(qel_${layer} PROPERTIES EXPORT_NAME ${layer})
  target_include_directories(qel_${layer} PUBLIC $<BUILD_INTERFACE:${root}> $<INSTALL_INTERFACE:include/qel>)
  foreach(h ${L_PUBLIC_HEADERS})
    set_property(GLOBAL APPEND PROPERTY QEL_PUBLIC_HEADERS ${layer}/${h})
  endforeach()
  set(deps)
  foreach(d ${L_DEPENDS})
    list(APPEND deps qel_${d})
  endforeach()
  target_link_libraries(qel_${layer} PUBLIC ${deps} ${L_LIBS})

  if(QEL_CHECK_HEADERS)
    file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    set(checks)
    foreach(h ${headers})
      string(MAKE_C_IDENTIFIER ${h} id)
      set(check ${PROJECT_BINARY_DIR}/layers/checks/${layer}/${id}.cpp)
      set(text "#include \"${layer}/${h}\"\n")
      if(EXISTS ${check})
        file(READ ${check} old)
      else()
        set(old "")
      endif()
      if(NOT old STREQUAL text)
        file(WRITE ${check} "${text}")
      endif()
      list(APPEND checks ${check})
    endforeach()
    if(checks)
      add_library(qel_${layer}_headers OBJECT ${checks})
      target_link_libraries(qel_${layer}_headers PRIVATE qel_${layer})
      set_target_properties(qel_${layer}_headers PROPERTIES AUTOMOC OFF)
    endif()
  endif()
endfunction()
