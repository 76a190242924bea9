# Installing: the shipped libraries, the public headers, a CMake package
# (find_package(W6Controller), one imported target per shipped file) and a
# pkg-config file per library.
include(GNUInstallDirs)

set(W6_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/W6Controller)
set(W6_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/W6Controller)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${W6_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
# The simulation library's ROS link includes the generated message headers.
install(FILES ${PROJECT_BINARY_DIR}/msg/include/brantel_legged_msgs/MotorCmd.h
              ${PROJECT_BINARY_DIR}/msg/include/brantel_legged_msgs/MotorState.h
        DESTINATION ${W6_INSTALL_INCLUDEDIR}/brantel_legged_msgs)
# The ROS libraries that the simulation library's hosts link too.
set(W6_ROS_MODULES roscpp rosconsole roscpp_serialization)
# Boost has no pkg-config file: its headers' folder goes into Cflags unless
# the compiler searches it anyway.
set(W6_PC_BOOST_CFLAGS "")
foreach(dir IN LISTS Boost_INCLUDE_DIRS)
  if(NOT dir IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(APPEND W6_PC_BOOST_CFLAGS " -I${dir}")
  endif()
endforeach()

set(W6_PACKAGE_TARGETS "")
foreach(cfg IN LISTS W6_CONFIGS)
  foreach(name IN LISTS W6_CONFIG_${cfg}_NAMES)
    install(FILES ${PROJECT_BINARY_DIR}/lib/lib${name}.so DESTINATION ${CMAKE_INSTALL_LIBDIR})
    # Shipped without debug information, whatever the build type (the
    # debug information is most of each file).
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/lib${name}.so\"
                  COMMAND_ERROR_IS_FATAL ANY)")
    # The package's imported target for this file.
    set(uses_ros OFF)
    set(pc_requires "eigen3 orocos-kdl")
    if(cfg STREQUAL "sim")
      set(uses_ros ON)
      list(JOIN W6_ROS_MODULES " " ros_modules)
      string(APPEND pc_requires " ${ros_modules}")
    endif()
    string(APPEND W6_PACKAGE_TARGETS
      "w6_import(${name} \"${W6_CONFIG_${cfg}_DEFINES}\" ${uses_ros})\n")
    # The pkg-config file.
    set(pc_defines "")
    foreach(def IN LISTS W6_CONFIG_${cfg}_DEFINES)
      string(APPEND pc_defines " -D${def}")
    endforeach()
    file(WRITE ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
"prefix=\${pcfiledir}/../..
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${W6_INSTALL_INCLUDEDIR}

Name: ${name}
Description: Controller library of the W6 arm (${cfg} build)
Version: ${PROJECT_VERSION}
Requires: ${pc_requires}
Cflags: -I\${includedir}${W6_PC_BOOST_CFLAGS}${pc_defines}
Libs: -L\${libdir} -l${name}
")
    install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endforeach()
endforeach()

# The motor library too (its install rule runs first: it is a subfolder's).
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:Brantel_motor_SDK_Linux64>\"
              COMMAND_ERROR_IS_FATAL ANY)")

configure_file(${PROJECT_SOURCE_DIR}/cmake/W6ControllerConfig.cmake.in
               ${PROJECT_BINARY_DIR}/W6ControllerConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/W6ControllerConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/W6ControllerConfig.cmake
              ${PROJECT_BINARY_DIR}/W6ControllerConfigVersion.cmake
        DESTINATION ${W6_INSTALL_CMAKEDIR})
