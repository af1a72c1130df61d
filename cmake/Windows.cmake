# SPDX-FileCopyrightText: 2026 The Ombrelin developers
# SPDX-License-Identifier: MIT
# The program on Windows: its entry through the toolkit's WinMain, its icon
# and version information, and the folder it runs from (cmake --install).

# WIN32_EXECUTABLE makes a GUI-subsystem image, for which the toolkit's CMake
# support links Qt5::WinMain (qtmain). Its WinMain splits the process command
# line into argc/argv and calls the program with them. MSVC's runtime starts
# a GUI image at WinMain, so that is all MSVC needs. MinGW's runtime calls
# main itself whenever the program defines one, which would leave qtmain
# out: MinGW's qtmain calls qMain instead, the name QT_NEEDS_QMAIN gives the
# program's main, and the linker has to take WinMain from qtmain before
# anything asks for it. The map shows where WinMain came from.
if(MINGW)
    target_compile_definitions(ombrelin PRIVATE QT_NEEDS_QMAIN)
    target_link_options(ombrelin PRIVATE -Wl,-u,WinMain
                        -Wl,-Map=${PROJECT_BINARY_DIR}/ombrelin.map)
endif()

# The icon, rasterised from the scalable one at the sizes Explorer and the
# taskbar ask for, and the version information, from project().
find_program(OMBRELIN_RSVG_CONVERT rsvg-convert)
find_program(OMBRELIN_ICOTOOL icotool)
if(OMBRELIN_RSVG_CONVERT AND OMBRELIN_ICOTOOL)
    set(OMBRELIN_ICON ${PROJECT_BINARY_DIR}/ombrelin.ico)
    set(pngs "")
    foreach(size 16 20 24 32 40 48 64 256)
        set(png ${PROJECT_BINARY_DIR}/icon/${size}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icon
            COMMAND ${OMBRELIN_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
                    ${PROJECT_SOURCE_DIR}/data/${OMBRELIN_APP_ID}.svg
            DEPENDS ${PROJECT_SOURCE_DIR}/data/${OMBRELIN_APP_ID}.svg
            VERBATIM)
        list(APPEND pngs ${png})
    endforeach()
    # The largest size is stored as PNG, as Windows expects of it.
    list(POP_BACK pngs largest)
    add_custom_command(OUTPUT ${OMBRELIN_ICON}
        COMMAND ${OMBRELIN_ICOTOOL} -c -o ${OMBRELIN_ICON} ${pngs} -r ${largest}
        DEPENDS ${pngs} ${largest}
        COMMENT "Making the Windows icon"
        VERBATIM)
    set(icon_resource "IDI_ICON1 ICON \"${OMBRELIN_ICON}\"")
else()
    message(WARNING "The program is built without its icon: making it needs rsvg-convert and icotool (Debian: librsvg2-bin icoutils)")
    set(icon_resource "")
endif()
configure_file(data/ombrelin.rc.in ombrelin.rc @ONLY)
target_sources(ombrelin PRIVATE ${PROJECT_BINARY_DIR}/ombrelin.rc)
if(OMBRELIN_ICON)
    set_source_files_properties(${PROJECT_BINARY_DIR}/ombrelin.rc PROPERTIES
                                OBJECT_DEPENDS ${OMBRELIN_ICON})
endif()

# The folder the program runs from: it, the toolkit libraries and platform
# plugin it loads, and the compiler's runtime. Nothing else: the toolkit
# finds its plugins next to the program by itself.
install(TARGETS ombrelin RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:Qt5::Core> $<TARGET_FILE:Qt5::Gui> $<TARGET_FILE:Qt5::Widgets>
              $<TARGET_FILE:Qt5::OpenGL>
        DESTINATION .)
install(FILES $<TARGET_FILE:Qt5::QWindowsIntegrationPlugin> DESTINATION platforms)
if(MINGW)
    foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
            message(FATAL_ERROR "The compiler's runtime library ${dll} was not found")
        endif()
        install(FILES ${path} DESTINATION .)
    endforeach()
elseif(MSVC)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
    include(InstallRequiredSystemLibraries)
endif()
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)

# The installer script, for makensis (scripts/windows runs it on the
# installed folder).
configure_file(data/ombrelin.nsi.in ombrelin.nsi @ONLY)
