# Typesets the user manual: groff (man macros, PostScript) and then ps2pdf into the PDF.
# Called by the build with -DGROFF= -DPS2PDF= -DSOURCE= -DOUTPUT= -DVERSION=. Any warning of
# groff fails the build, so that the manual's source stays clean.
foreach(v GROFF PS2PDF SOURCE OUTPUT VERSION)
    if(NOT DEFINED ${v})
        message(FATAL_ERROR "build_manual.cmake needs -D${v}=")
    endif()
endforeach()
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
set(ps "${OUTPUT}.ps")
execute_process(COMMAND "${GROFF}" -Tps -man -ww -dpaper=a4 -P-pa4 "-dzq-version=${VERSION}" "${SOURCE}"
                OUTPUT_FILE "${ps}" ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "groff failed on ${SOURCE} (${rc}):\n${err}")
endif()
execute_process(COMMAND "${PS2PDF}" -sPAPERSIZE=a4 "${ps}" "${OUTPUT}.tmp" ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ps2pdf failed (${rc}):\n${err}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${ps}")
