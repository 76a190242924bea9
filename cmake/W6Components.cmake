# A component is a static library of listed sources. Most are compiled once
# (w6_<name>); a component whose sources read the build settings of config/
# says PER_CONFIG and is compiled once per configuration (w6_<name>_<config>).
# The shipped shared libraries take every component of their configuration
# whole; tests link only the components they exercise.
#
# w6_component(NAME <name> SOURCES <file>... [DEPS <component>...]
#              [LIBS <target>...] [PER_CONFIG])
#
# A component compiled once may depend on a per-configuration one (the link
# records, say): the archive of the consumer's configuration is chosen at
# link time from the consumer's W6_CONFIG property, which
# w6_link_components sets.
set(W6_COMPONENTS "" CACHE INTERNAL "")

function(w6_component)
  cmake_parse_arguments(C "PER_CONFIG" "NAME" "SOURCES;DEPS;LIBS" ${ARGN})
  list(TRANSFORM C_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/")
  set(source_dirs "")
  foreach(src IN LISTS C_SOURCES)
    get_filename_component(dir ${src} DIRECTORY)
    list(APPEND source_dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES source_dirs)
  set_property(GLOBAL PROPERTY W6_${C_NAME}_DIRS ${source_dirs})
  set_property(GLOBAL PROPERTY W6_${C_NAME}_PER_CONFIG ${C_PER_CONFIG})

  set(configs once)
  if(C_PER_CONFIG)
    set(configs ${W6_CONFIGS})
  endif()
  foreach(cfg IN LISTS configs)
    w6_component_target(target ${C_NAME} "${cfg}")
    add_library(${target} STATIC ${C_SOURCES})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE ${W6_WARNINGS})
    target_include_directories(${target} PUBLIC
      ${PROJECT_SOURCE_DIR}/include ${source_dirs})
    if(C_PER_CONFIG)
      target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/config)
      target_compile_definitions(${target} PUBLIC ${W6_CONFIG_${cfg}_DEFINES})
    endif()
    foreach(dep IN LISTS C_DEPS)
      get_property(dep_per_config GLOBAL PROPERTY W6_${dep}_PER_CONFIG)
      get_property(dep_dirs GLOBAL PROPERTY W6_${dep}_DIRS)
      if(NOT dep_dirs)
        message(FATAL_ERROR "component ${C_NAME}: dependency ${dep} is not declared before it")
      endif()
      if(NOT dep_per_config)
        target_link_libraries(${target} PUBLIC w6_${dep})
      elseif(C_PER_CONFIG)
        target_link_libraries(${target} PUBLIC w6_${dep}_${cfg})
      else()
        target_include_directories(${target} PUBLIC ${dep_dirs})
        target_link_libraries(${target} INTERFACE w6_${dep}_$<TARGET_PROPERTY:W6_CONFIG>)
      endif()
    endforeach()
    if(C_LIBS)
      target_link_libraries(${target} PUBLIC ${C_LIBS})
    endif()
  endforeach()
  set(W6_COMPONENTS ${W6_COMPONENTS} ${C_NAME} CACHE INTERNAL "")
endfunction()

# w6_component_target(<out-var> <component> <config>): the target of a
# component in one configuration.
function(w6_component_target out comp cfg)
  get_property(per_config GLOBAL PROPERTY W6_${comp}_PER_CONFIG)
  if(per_config)
    set(${out} w6_${comp}_${cfg} PARENT_SCOPE)
  else()
    set(${out} w6_${comp} PARENT_SCOPE)
  endif()
endfunction()

# w6_link_components(<target> <config> <component>...): links the given
# components of one configuration to a test, benchmark, example or library.
function(w6_link_components target cfg)
  set_target_properties(${target} PROPERTIES W6_CONFIG ${cfg})
  foreach(comp IN LISTS ARGN)
    w6_component_target(comp_target ${comp} ${cfg})
    target_link_libraries(${target} PRIVATE ${comp_target})
  endforeach()
endfunction()
