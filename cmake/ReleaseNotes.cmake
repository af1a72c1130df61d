# SPDX-FileCopyrightText: 2026 The Ombrelin developers
# SPDX-License-Identifier: MIT
# Reads CHANGELOG.md, the one place release notes and dates are written, and
# derives what the manual page, the AppStream metadata and the Debian
# changelog need from it. The version itself comes from project().
#
# Sets OMBRELIN_RELEASE_DATE (YYYY-MM-DD of PROJECT_VERSION's entry),
# OMBRELIN_APPSTREAM_RELEASES (<release> elements, newest first) and
# OMBRELIN_DEBIAN_CHANGELOG (the entries in Debian's changelog format).
function(ombrelin_read_release_notes changelog maintainer)
    file(STRINGS "${changelog}" lines ENCODING UTF-8)
    set(version "")
    set(appstream "")
    set(debian "")
    set(entry "")
    set(footer "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
            string(APPEND debian "${entry}${footer}")
            set(version "${CMAKE_MATCH_1}")
            set(date "${CMAKE_MATCH_2}")
            if(version STREQUAL PROJECT_VERSION)
                set(OMBRELIN_RELEASE_DATE "${date}" PARENT_SCOPE)
                set(found TRUE)
            endif()
            string(APPEND appstream "    <release version=\"${version}\" date=\"${date}\"/>\n")
            execute_process(COMMAND date -u -R -d "${date} 12:00"
                            OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            set(entry "ombrelin (${version}) unstable; urgency=medium\n\n")
            set(footer "\n -- ${maintainer}  ${stamp}\n\n")
        elseif(version AND line MATCHES "^- (.*)")
            string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
        elseif(version AND line MATCHES "^  (.*)")
            string(APPEND entry "    ${CMAKE_MATCH_1}\n")
        endif()
    endforeach()
    string(APPEND debian "${entry}${footer}")
    if(NOT found)
        message(FATAL_ERROR "${changelog} has no entry '## ${PROJECT_VERSION} - YYYY-MM-DD' for this version")
    endif()
    string(STRIP "${appstream}" appstream)
    string(STRIP "${debian}" debian)
    set(OMBRELIN_APPSTREAM_RELEASES "${appstream}" PARENT_SCOPE)
    set(OMBRELIN_DEBIAN_CHANGELOG "${debian}\n" PARENT_SCOPE)
endfunction()
