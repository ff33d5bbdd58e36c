# A plug-in library: module sources with the SDK and spectral library linked in, exporting only
# MP_GetFactory. Module files register themselves at load, so they are compiled straight into the
# library rather than pulled from an archive that the linker could drop.
function(kwz_add_plugin target)
    add_library(${target} SHARED ${ARGN})
    target_link_libraries(${target} PRIVATE kwz_sdk kwz_spectral)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${target} PROPERTIES PREFIX "")
    if(WIN32)
        target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    elseif(KWZ_FUZZ)
        # clang's sanitizer runtimes live in the executable that loads the plug-in.
        target_link_options(${target} PRIVATE
            -Wl,--version-script=${PROJECT_SOURCE_DIR}/registry/exports.map)
    else()
        target_link_options(${target} PRIVATE
            -Wl,--version-script=${PROJECT_SOURCE_DIR}/registry/exports.map -Wl,--no-undefined)
    endif()
endfunction()
