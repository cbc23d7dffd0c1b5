# zelto_plugin(<symbolic.name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [OUTPUT_DIRECTORY dir])
# A workbench plug-in: a shared library named after the plug-in's symbolic name with dots turned
# into underscores (target and file: liborg_example_view.so), built into the plug-in folder beside
# the workbench (bin/plugins, and then built with the target `workbench`) unless another folder
# is given (test plug-ins). Its sources list its .qrc file, whose
# prefix is the symbolic name and which holds META-INF/MANIFEST.MF and plugin.xml. A plug-in's
# activator class is declared Q_DECL_HIDDEN: every plug-in has one, often of the same name.
# The target `workbench` builds the program with every plug-in of the plug-in folder.
set(ZELTO_PLUGIN_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/plugins CACHE INTERNAL "")
if(NOT TARGET workbench)
  add_custom_target(workbench)
endif()

function(zelto_plugin symbolic_name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  string(REPLACE "." "_" target ${symbolic_name})
  set(workbench_plugin OFF)
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${ZELTO_PLUGIN_DIRECTORY})
    set(workbench_plugin ON)
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  zelto_batch_sources(${target})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC BlueBerry ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_options(${target} PRIVATE ${ZELTO_WARNINGS})
  target_compile_definitions(${target} PRIVATE US_MODULE_NAME=${target})
  set_target_properties(${target} PROPERTIES
    AUTOMOC ON
    AUTORCC ON
    AUTOUIC ON
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  # Resource functions named after the plug-in: with the default name, taken from the file, they
  # would share their symbols with every other plug-in's resources.qrc in a program linking several.
  foreach(source IN LISTS ARG_SOURCES)
    if(source MATCHES "\\.qrc$")
      set_source_files_properties(${source} PROPERTIES AUTORCC_OPTIONS "--name;${target}")
    endif()
  endforeach()
  if(workbench_plugin)
    add_dependencies(workbench ${target})
  endif()
endfunction()
