# A component is one folder of library sources, compiled once per configuration
# into a static library w6_<name>_<config>. The shipped shared libraries take
# every component of their configuration whole; tests link only the components
# they exercise, so a test builds only what it needs.
#
# w6_component(NAME <name> DIRS <dir>... [DEPS <component>...] [LIBS <target>...]
#              [CONFIGS <config>...])
# or, for a component that shares a folder with another, SOURCES <file>...
# (paths from the source root) in place of DIRS. A component built for some
# configurations only is absent from the others' libraries.
set(W6_COMPONENTS "" CACHE INTERNAL "")

function(w6_component)
  cmake_parse_arguments(C "" "NAME" "DIRS;SOURCES;DEPS;LIBS;CONFIGS" ${ARGN})
  if(NOT C_CONFIGS)
    set(C_CONFIGS ${W6_CONFIGS})
  endif()
  set(sources "")
  foreach(dir IN LISTS C_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND sources ${dir_sources})
  endforeach()
  foreach(file IN LISTS C_SOURCES)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  foreach(cfg IN LISTS C_CONFIGS)
    set(target w6_${C_NAME}_${cfg})
    if(sources)
      add_library(${target} STATIC ${sources})
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      set(scope PUBLIC)
    else()
      # Not written yet: keeps the dependency graph whole.
      add_library(${target} INTERFACE)
      set(scope INTERFACE)
    endif()
    target_include_directories(${target} ${scope}
      ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/config)
    foreach(dir IN LISTS C_DIRS)
      target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/${dir})
    endforeach()
    target_compile_definitions(${target} ${scope} ${W6_CONFIG_${cfg}_DEFINES})
    foreach(dep IN LISTS C_DEPS)
      if(TARGET w6_${dep}_${cfg})
        target_link_libraries(${target} ${scope} w6_${dep}_${cfg})
      endif()
    endforeach()
    if(C_LIBS)
      target_link_libraries(${target} ${scope} ${C_LIBS})
    endif()
    if(sources)
      target_compile_options(${target} PRIVATE ${W6_WARNINGS})
    endif()
  endforeach()
  set(W6_COMPONENTS ${W6_COMPONENTS} ${C_NAME} CACHE INTERNAL "")
endfunction()

# w6_link_components(<target> <config> <component>...): links the given components
# of one configuration to a test, benchmark or example.
function(w6_link_components target cfg)
  foreach(comp IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE w6_${comp}_${cfg})
  endforeach()
endfunction()

# w6_add_dependency(<component> <dependency>): a dependency declared after the
# component, for the two transports and the motor codec that use each other.
function(w6_add_dependency comp dep)
  foreach(cfg IN LISTS W6_CONFIGS)
    get_target_property(kind w6_${comp}_${cfg} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY")
      target_link_libraries(w6_${comp}_${cfg} INTERFACE w6_${dep}_${cfg})
    else()
      target_link_libraries(w6_${comp}_${cfg} PUBLIC w6_${dep}_${cfg})
    endif()
  endforeach()
endfunction()
