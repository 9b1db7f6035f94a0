# qvx_add_filter(NAME <lib> VARIANT <plain|vf|om> EXPORTS <names...> SOURCES <files...>
#                [OBJECTS <object libraries or $<TARGET_OBJECTS:...>...>])
#
# OBJECTS: objects of the libraries the filter links beside the support
# library: an object library's name (qvx_ccitt), whose include folders the
# filter's sources get too, or a $<TARGET_OBJECTS:...> expression such as
# $<TARGET_OBJECTS:qvx_gen2_om> for a metafile writer.
#
# Builds one filter library: <lib>.so in build/lib, exporting exactly the
# given names (hidden visibility plus a version script), and <lib>_static, the
# same objects as a static library for tests and fuzz targets that need the
# library's state. The support library and the platform layer are compiled
# into each filter, so no two filters share state.
function(qvx_add_filter)
  cmake_parse_arguments(F "" "NAME;VARIANT" "EXPORTS;SOURCES;OBJECTS" ${ARGN})
  if(NOT F_VARIANT)
    set(F_VARIANT plain)
  endif()
  add_library(${F_NAME}_obj OBJECT ${F_SOURCES})
  target_compile_definitions(${F_NAME}_obj PUBLIC ${QVX_VARIANT_${F_VARIANT}})
  target_include_directories(${F_NAME}_obj PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

  set(objs $<TARGET_OBJECTS:${F_NAME}_obj>)
  foreach(o ${F_OBJECTS})
    if(o MATCHES "^\\$<")
      list(APPEND objs ${o})
    else()
      list(APPEND objs $<TARGET_OBJECTS:${o}>)
      target_include_directories(${F_NAME}_obj PUBLIC $<TARGET_PROPERTY:${o},INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
  endforeach()
  list(APPEND objs $<TARGET_OBJECTS:qvx_support_${F_VARIANT}> $<TARGET_OBJECTS:qvx_platform>)

  set(map ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.map)
  list(JOIN F_EXPORTS "; " names)
  file(WRITE ${map} "{\n  global: ${names};\n  local: *;\n};\n")

  add_library(${F_NAME} SHARED ${objs})
  set_target_properties(${F_NAME} PROPERTIES PREFIX "" LINK_DEPENDS ${map})
  target_link_options(${F_NAME} PRIVATE -Wl,--version-script=${map})
  if(NOT QVX_SANITIZE AND NOT QVX_FUZZ)
    target_link_options(${F_NAME} PRIVATE -Wl,--no-undefined)
  endif()

  add_library(${F_NAME}_static STATIC ${objs})
  target_compile_definitions(${F_NAME}_static INTERFACE ${QVX_VARIANT_${F_VARIANT}})
  target_include_directories(${F_NAME}_static INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(o ${F_OBJECTS})
    if(NOT o MATCHES "^\\$<")
      target_include_directories(${F_NAME}_static INTERFACE $<TARGET_PROPERTY:${o},INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
  endforeach()

  set_property(GLOBAL APPEND PROPERTY QVX_FILTERS ${F_NAME})
endfunction()
