# Fails when a unit compiled for AVX2 defines a function the linker could merge with a copy in
# the baseline code (a weak or unique symbol): the baseline path would then run AVX2 instructions.
# Run by CTest: cmake -DNM=... -DOBJECTS=a.o;b.o -P avx2_units.cmake
foreach(object ${OBJECTS})
    execute_process(COMMAND ${NM} -C --defined-only ${object} OUTPUT_VARIABLE symbols
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${NM} could not read ${object}")
    endif()
    string(REPLACE "\n" ";" lines "${symbols}")
    foreach(line ${lines})
        # The personality routine's reference is data, shared by every unit with exceptions.
        if(line MATCHES " [WVu] " AND NOT line MATCHES "DW\\.ref\\.__gxx_personality")
            message(FATAL_ERROR "${object} shares a definition: ${line}")
        endif()
    endforeach()
endforeach()
list(LENGTH OBJECTS count)
message(STATUS "${count} AVX2 units define nothing shared")
