# `cmake --install` puts the program, the libraries and their headers in the prefix, and
# a package that another project finds with find_package(bootshell) and links by name:
# bootshell::shell with bootshell::player_platform (the engine and every backend), or
# any single module (bootshell::engine, bootshell::backend_curl, ...).
include(CMakePackageConfigHelpers)

foreach(folder platform engine backends fetch loading_screen debugger native_bridge overlays recovery boot)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${folder})
    install(DIRECTORY ${folder} DESTINATION ${BS_INSTALL_INCLUDE_DIR} FILES_MATCHING PATTERN "*.h")
  endif()
endforeach()

install(EXPORT bootshellTargets NAMESPACE bootshell:: DESTINATION lib/cmake/bootshell)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/bootshellConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/bootshellConfig.cmake
                              INSTALL_DESTINATION lib/cmake/bootshell)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/bootshellConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/bootshellConfig.cmake ${PROJECT_BINARY_DIR}/bootshellConfigVersion.cmake
        DESTINATION lib/cmake/bootshell)
