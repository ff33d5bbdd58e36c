# What `cmake --install` puts under the prefix: the command-line host, the plug-in and the pin
# catalogue where the host looks for them (relative to itself, so the installation can move), the
# binary interface header for other hosts, the manual page and the example patches.
include(GNUInstallDirs)
install(TARGETS kwzhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kwzpack LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kwzpack)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/catalogue/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kwzpack/catalogue
        FILES_MATCHING PATTERN "*.json")
install(FILES ${PROJECT_SOURCE_DIR}/sdk/gmpi/abi.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kwzpack/gmpi)
install(FILES ${PROJECT_SOURCE_DIR}/docs/kwzhost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The examples with the files they read (a room response, a frame file), and nothing an example
# run from the tree has written beside them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kwzpack/examples
        FILES_MATCHING PATTERN "*.json" PATTERN "room_response.wav" PATTERN "*.frame")
