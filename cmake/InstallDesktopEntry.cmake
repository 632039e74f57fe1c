# Runs at install time, when the prefix is known (cmake --install --prefix
# may change it): writes the .desktop entry that starts the installed
# program, creates the launcher links in bin/ and an empty library beside
# the program if there is none yet (an existing one is never touched).
#
# Expects SCRIVARA_SOURCE_DIR and SCRIVARA_PROGRAM_DIR (relative to the prefix).

set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(SCRIVARA_PROGRAM "${CMAKE_INSTALL_PREFIX}/${SCRIVARA_PROGRAM_DIR}/scrivara")
configure_file("${SCRIVARA_SOURCE_DIR}/data/scrivara.desktop.in"
               "${prefix}/share/applications/scrivara.desktop" @ONLY)
message(STATUS "Installing: ${prefix}/share/applications/scrivara.desktop")

file(MAKE_DIRECTORY "${prefix}/bin")
foreach(program scrivara scrivara-admin)
    file(REMOVE "${prefix}/bin/${program}")
    file(CREATE_LINK "../${SCRIVARA_PROGRAM_DIR}/${program}" "${prefix}/bin/${program}" SYMBOLIC)
    message(STATUS "Installing: ${prefix}/bin/${program} -> ../${SCRIVARA_PROGRAM_DIR}/${program}")
endforeach()

set(library "${prefix}/${SCRIVARA_PROGRAM_DIR}/vorn.dat")
if(NOT EXISTS "${library}")
    execute_process(COMMAND "${prefix}/${SCRIVARA_PROGRAM_DIR}/scrivara-admin" init "${library}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Could not create the empty library ${library}")
    endif()
endif()
