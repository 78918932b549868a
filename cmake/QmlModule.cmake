# tidelo_qml_module(<target> URI <uri> DIRS <dir>... [SOURCES <file>...] [LINK <target>...]
#                   [DEPENDENCIES <uri>...] [IMPORTS <uri>...])
#
# One of the desktop app's QML modules, each built the same way: a static library <target> with
# its plugin <target>plugin. Every .qml file under the DIRS is picked up and flattened to
# qrc:/<URI as a path>/<File>.qml, so a file name (= QML type name) must be unique within its
# module; a file whose first line is "pragma Singleton" is registered as a singleton. SOURCES
# are C++ files (QML_ELEMENT types) of the module. DEPENDENCIES are the modules its files
# import (for the QML compiler and qmllint); IMPORTS are modules handed on to whoever imports
# this one. LINK are the libraries it links (the modules it imports, so theirs build first). The
# module and its plugin class are added to the global TIDELO_QML_MODULES and
# TIDELO_QML_PLUGIN_CLASSES, from which src/CMakeLists.txt builds the `tidelo_qml` target.
function(tidelo_qml_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "URI" "DIRS;SOURCES;LINK;DEPENDENCIES;IMPORTS")
  set(qml_globs)
  foreach(dir IN LISTS arg_DIRS)
    list(APPEND qml_globs ${dir}/*.qml)
  endforeach()
  file(GLOB_RECURSE qml_files CONFIGURE_DEPENDS ${qml_globs})
  foreach(qml_file IN LISTS qml_files)
    get_filename_component(qml_name ${qml_file} NAME)
    set_source_files_properties(${qml_file} PROPERTIES QT_RESOURCE_ALIAS ${qml_name})
    file(STRINGS ${qml_file} qml_singleton LIMIT_COUNT 1 REGEX "^pragma Singleton")
    if(qml_singleton)
      set_source_files_properties(${qml_file} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
    endif()
  endforeach()
  string(REPLACE "." "_" class_name "${arg_URI}Plugin")

  qt_add_library(${target} STATIC)
  qt_add_qml_module(${target}
    URI ${arg_URI}
    VERSION 1.0
    CLASS_NAME ${class_name}
    QML_FILES ${qml_files}
    SOURCES ${arg_SOURCES}
    DEPENDENCIES ${arg_DEPENDENCIES}
    IMPORTS ${arg_IMPORTS}
    NO_PLUGIN_OPTIONAL)
  target_link_libraries(${target} PUBLIC ${arg_LINK} Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2)
  tidelo_warnings(${target})
  tidelo_pch(${target} ${TIDELO_PCH_UI})

  # The C++ that qmlcachegen writes for each QML file does not use the precompiled header. In the
  # sanitized build it is also compiled plainly: it is machine-made and checked by the QML
  # compiler, not by us, and instrumented and optimised it costs a fifth of a test build for
  # nothing the tests could find. The QML tests still run it ahead of time, as the app does.
  get_target_property(qmlcache_sources ${target} SOURCES)
  list(FILTER qmlcache_sources INCLUDE REGEX "/\\.rcc/qmlcache/")
  set_source_files_properties(${qmlcache_sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(TIDELO_SANITIZE)
    set_source_files_properties(${qmlcache_sources} PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all;-O0;-g0")
  endif()

  set_property(GLOBAL APPEND PROPERTY TIDELO_QML_MODULES ${target})
  set_property(GLOBAL APPEND PROPERTY TIDELO_QML_PLUGIN_CLASSES ${class_name})
endfunction()
