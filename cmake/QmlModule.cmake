# tidelo_qml_module(<target> URI <uri> [DIRS <dir>...] [SOURCES <file>...] [NO_PCH]
#                   [LINK <target>...] [DEPENDENCIES <uri>...] [IMPORTS <uri>...])
#
# One of the desktop app's QML modules, each built the same way: a static library <target>
# without a plugin. Its type registration reaches the engine through the module registration
# that the generated code makes when linked in (see tidelo_qml_modules.h): the engine runs it at
# the module's first import. A static plugin per module would cost every import in the app a
# walk through all their metadata (a fifth of the QML engine's import work at start).
# Every .qml file under the DIRS is picked up and flattened to qrc:/<URI as a path>/<File>.qml,
# so a file name (= QML type name) must be unique within its module; a file whose first line is
# "pragma Singleton" is registered as a singleton. SOURCES are C++ files (QML_ELEMENT types) of
# the module, compiled with the UI's precompiled header unless NO_PCH (a module that links
# less than the UI). DEPENDENCIES are the modules its files import (for the QML compiler and
# qmllint); IMPORTS are modules handed on to whoever imports this one. LINK are the libraries
# it links (the modules it imports, so theirs build first). The module and its URI are added to
# the global TIDELO_QML_MODULES and TIDELO_QML_MODULE_URIS, from which src/CMakeLists.txt
# builds the `tidelo_qml` target.
function(tidelo_qml_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_PCH" "URI" "DIRS;SOURCES;LINK;DEPENDENCIES;IMPORTS")
  set(qml_globs)
  foreach(dir IN LISTS arg_DIRS)
    list(APPEND qml_globs ${dir}/*.qml)
  endforeach()
  set(qml_files)
  if(qml_globs)
    file(GLOB_RECURSE qml_files CONFIGURE_DEPENDS ${qml_globs})
  endif()
  foreach(qml_file IN LISTS qml_files)
    get_filename_component(qml_name ${qml_file} NAME)
    set_source_files_properties(${qml_file} PROPERTIES QT_RESOURCE_ALIAS ${qml_name})
    file(STRINGS ${qml_file} qml_singleton LIMIT_COUNT 1 REGEX "^pragma Singleton")
    if(qml_singleton)
      set_source_files_properties(${qml_file} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
    endif()
  endforeach()
  qt_add_library(${target} STATIC)
  qt_add_qml_module(${target}
    URI ${arg_URI}
    VERSION 1.0
    QML_FILES ${qml_files}
    SOURCES ${arg_SOURCES}
    DEPENDENCIES ${arg_DEPENDENCIES}
    IMPORTS ${arg_IMPORTS}
    NO_PLUGIN)
  target_link_libraries(${target} PUBLIC ${arg_LINK} Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2)
  tidelo_warnings(${target})
  if(arg_SOURCES AND NOT arg_NO_PCH)
    # Only a module with C++ of its own has a header to precompile; for the generated type
    # registration alone, building one would cost more than it saves.
    tidelo_pch(${target} ${TIDELO_PCH_UI})
  endif()

  # The C++ that qmlcachegen writes for each QML file is built as a library of its own, in unity
  # batches and, in the sanitized build, plainly: it is machine-made and checked by the QML
  # compiler, not by us; each file alone mostly re-reads the same Qt headers (three quarters of its
  # compile time), and instrumented it cost a fifth of a test build for nothing the tests could
  # find. The app and the QML tests still run the QML ahead-of-time compiled.
  get_target_property(module_sources ${target} SOURCES)
  set(qmlcache_sources ${module_sources})
  list(FILTER qmlcache_sources INCLUDE REGEX "/\\.rcc/qmlcache/")
  list(FILTER module_sources EXCLUDE REGEX "/\\.rcc/qmlcache/")
  if(qmlcache_sources)
    set_property(TARGET ${target} PROPERTY SOURCES ${module_sources})
    add_library(${target}_aot OBJECT ${qmlcache_sources})
    target_include_directories(${target}_aot PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_link_libraries(${target}_aot PRIVATE ${arg_LINK} Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2)
    set_target_properties(${target}_aot PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16 AUTOMOC OFF AUTOUIC OFF)
    if(TIDELO_SANITIZE)
      set_property(TARGET ${target}_aot PROPERTY COMPILE_OPTIONS -O0 -g0)
    endif()
    # The objects go to the programs that link the module (as the cache loader's do): a link from
    # the module itself would make its own code generation wait for them, in a cycle.
    target_sources(${target} INTERFACE $<TARGET_OBJECTS:${target}_aot>)
  endif()

  set_property(GLOBAL APPEND PROPERTY TIDELO_QML_MODULES ${target})
  set_property(GLOBAL APPEND PROPERTY TIDELO_QML_MODULE_URIS ${arg_URI})
endfunction()
