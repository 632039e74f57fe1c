# Installs the build into a fresh prefix and checks what a desktop needs:
# the program folder with the library beside the program, launcher links,
# the .desktop entry pointing at the installed program, and the icon. A
# second install leaves the library as it is.
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake

function(fail what)
    message(FATAL_ERROR "install check: ${what}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    fail("cmake --install failed (${rc})")
endif()

set(dir "${PREFIX}/lib/scrivara")
foreach(f "${dir}/scrivara" "${dir}/scrivara-admin" "${dir}/vorn.dat"
          "${PREFIX}/share/applications/scrivara.desktop"
          "${PREFIX}/share/icons/hicolor/scalable/apps/scrivara.svg")
    if(NOT EXISTS "${f}")
        fail("${f} is missing")
    endif()
endforeach()
foreach(program scrivara scrivara-admin)
    file(REAL_PATH "${PREFIX}/bin/${program}" target)
    file(REAL_PATH "${dir}/${program}" expected)
    if(NOT target STREQUAL expected)
        fail("bin/${program} leads to ${target}, not ${expected}")
    endif()
endforeach()

file(READ "${PREFIX}/share/applications/scrivara.desktop" desktop)
foreach(line "Exec=\"${dir}/scrivara\"" "Icon=scrivara" "Type=Application")
    string(FIND "${desktop}" "${line}" at)
    if(at LESS 0)
        fail("the .desktop entry lacks ${line}")
    endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
    execute_process(COMMAND "${VALIDATE}" "${PREFIX}/share/applications/scrivara.desktop"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        fail("desktop-file-validate: ${out}")
    endif()
endif()
file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/scrivara.svg" svg)
string(FIND "${svg}" "<svg" at)
if(at LESS 0)
    fail("the icon is not an SVG file")
endif()

execute_process(COMMAND "${PREFIX}/bin/scrivara-admin" check "${dir}/vorn.dat"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
    fail("the installed library is not sound: ${out}")
endif()

# Installing again (an update) never replaces the user's library.
file(WRITE "${dir}/vorn.dat" "the user's library")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
file(READ "${dir}/vorn.dat" library)
if(NOT rc EQUAL 0 OR NOT library STREQUAL "the user's library")
    fail("a second install touched the library")
endif()
file(REMOVE_RECURSE "${PREFIX}")
