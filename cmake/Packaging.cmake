# The Debian package. CPack's DEB generator packs whatever `cmake --install` installs, so a new
# install() rule lands in the package without a change here. `make package` (scripts/build-package)
# builds it from a release configuration with QUENZAR_BUILD_TESTS=OFF.
#
# Needs cmake/Version.cmake first (QUENZAR_VERSION, QUENZAR_METAINFO, quenzar_metainfo_text).

set(QUENZAR_PACKAGE_NAME quenzar-dashboard)
set(QUENZAR_MAINTAINER "The Quenzar Dashboard developers <info@quenzardashboard.it>")
set(QUENZAR_PACKAGE_DIR ${CMAKE_BINARY_DIR} CACHE PATH "Where CPack writes the .deb")

# The release build makes only what the package holds.
if(NOT QUENZAR_BUILD_TESTS)
  set_target_properties(quenzar-dashboard-automation PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

# --- Descriptions: the metainfo's summary and description, as Debian writes them. ---

# The texts are split into CMake lists below, so their own semicolons are set aside first.
set(quenzar_semicolon "__quenzar_semicolon__")
string(REPLACE ";" "${quenzar_semicolon}" quenzar_metainfo "${quenzar_metainfo_text}")

# Debian's synopsis starts in lower case without an article and ends without a full stop.
function(quenzar_debian_synopsis metainfo out)
  if(NOT metainfo MATCHES "<summary>([^<]+)</summary>")
    message(FATAL_ERROR "${QUENZAR_METAINFO} has no untranslated <summary>")
  endif()
  string(REGEX REPLACE "^(A|An|The) " "" synopsis "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\\.$" "" synopsis "${synopsis}")
  string(SUBSTRING "${synopsis}" 0 1 first)
  string(SUBSTRING "${synopsis}" 1 -1 rest)
  string(TOLOWER "${first}" first)
  set(${out} "${first}${rest}" PARENT_SCOPE)
endfunction()
quenzar_debian_synopsis("${quenzar_metainfo}" quenzar_synopsis)

# Joins a paragraph's words into lines of at most 79 columns (Debian's limit is 80 with the
# leading space CPack adds).
function(quenzar_wrap_paragraph paragraph out)
  string(REGEX REPLACE "</?p>" "" paragraph "${paragraph}")
  string(REGEX REPLACE "[ \t\r\n]+" ";" words "${paragraph}")
  set(text "")
  set(line "")
  foreach(word IN LISTS words)
    if(word STREQUAL "")
      continue()
    endif()
    string(REPLACE "${quenzar_semicolon}" "x" measured "${line} ${word}")
    string(LENGTH "${measured}" length)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(length GREATER 79)
      string(APPEND text "${line}\n")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  set(${out} "${text}${line}" PARENT_SCOPE)
endfunction()

# The application's own <description> comes before <releases>, whose entries have theirs.
function(quenzar_debian_description metainfo out)
  string(FIND "${metainfo}" "<releases>" releases_at)
  string(SUBSTRING "${metainfo}" 0 ${releases_at} head)
  string(REGEX MATCHALL "<p>[^<]+</p>" paragraphs "${head}")
  if(NOT paragraphs)
    message(FATAL_ERROR "${QUENZAR_METAINFO} has no <description> paragraphs")
  endif()
  set(description "")
  foreach(paragraph IN LISTS paragraphs)
    quenzar_wrap_paragraph("${paragraph}" wrapped)
    if(description STREQUAL "")
      set(description "${wrapped}")
    else()
      string(APPEND description "\n\n${wrapped}")
    endif()
  endforeach()
  set(${out} "${description}" PARENT_SCOPE)
endfunction()
quenzar_debian_description("${quenzar_metainfo}" quenzar_long_description)
string(REPLACE "${quenzar_semicolon}" ";" quenzar_synopsis "${quenzar_synopsis}")
string(REPLACE "${quenzar_semicolon}" ";" quenzar_long_description "${quenzar_long_description}")

# --- What Debian puts beside every program: copyright, changelog, manual page. ---

set(QUENZAR_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)
set(QUENZAR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${QUENZAR_PACKAGE_NAME})

# The changelog has one entry per metainfo release, newest first, dated at the release's date.
function(quenzar_debian_changelog metainfo out)
  set(changelog "")
  set(rest "${metainfo}")
  while(TRUE)
    string(FIND "${rest}" "<release " start)
    if(start EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${rest}" ${start} -1 rest)
    string(FIND "${rest}" ">" tag_end)
    math(EXPR before_tag_end "${tag_end} - 1")
    string(SUBSTRING "${rest}" ${before_tag_end} 1 slash)
    if(slash STREQUAL "/")
      # <release .../> has no notes.
      set(end ${tag_end})
    else()
      string(FIND "${rest}" "</release>" end)
      if(end EQUAL -1)
        message(FATAL_ERROR "${QUENZAR_METAINFO}: a <release> is not closed")
      endif()
    endif()
    string(SUBSTRING "${rest}" 0 ${end} release)
    string(SUBSTRING "${rest}" ${end} -1 rest)
    if(NOT release MATCHES "version=\"([^\"]+)\"[ \t\r\n]+date=\"([0-9-]+)\"")
      message(FATAL_ERROR "${QUENZAR_METAINFO}: every <release> needs version=\"...\" date=\"YYYY-MM-DD\"")
    endif()
    set(version ${CMAKE_MATCH_1})
    execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 00:00:00 UTC" OUTPUT_VARIABLE stamp
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "<p>[^<]+</p>" notes "${release}")
    set(items "")
    foreach(note IN LISTS notes)
      string(REGEX REPLACE "</?p>" "" note "${note}")
      string(REGEX REPLACE "[ \t\r\n]+" " " note "${note}")
      string(STRIP "${note}" note)
      string(APPEND items "  * ${note}\n")
    endforeach()
    if(items STREQUAL "")
      set(items "  * Release ${version}.\n")
    endif()
    string(APPEND changelog "${QUENZAR_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n${items}\n"
           " -- ${QUENZAR_MAINTAINER}  ${stamp}\n\n")
  endwhile()
  set(${out} "${changelog}" PARENT_SCOPE)
endfunction()
quenzar_debian_changelog("${quenzar_metainfo}" quenzar_changelog)
string(STRIP "${quenzar_changelog}" quenzar_changelog)
string(REPLACE "${quenzar_semicolon}" ";" quenzar_changelog "${quenzar_changelog}")
# Written only when it changes, so the compressed copy is not remade on every configure.
file(CONFIGURE OUTPUT ${QUENZAR_DEBIAN_DIR}/changelog CONTENT "${quenzar_changelog}\n" @ONLY)

# gzip -n: no name or time stamp inside, so the same sources give the same package.
set(quenzar_man_page ${QUENZAR_DEBIAN_DIR}/${QUENZAR_PACKAGE_NAME}.1)
configure_file(packaging/${QUENZAR_PACKAGE_NAME}.1.in ${quenzar_man_page} @ONLY)
add_custom_command(
  OUTPUT ${QUENZAR_DEBIAN_DIR}/changelog.gz ${QUENZAR_DEBIAN_DIR}/${QUENZAR_PACKAGE_NAME}.1.gz
  COMMAND gzip -9nc ${QUENZAR_DEBIAN_DIR}/changelog > ${QUENZAR_DEBIAN_DIR}/changelog.gz
  COMMAND gzip -9nc ${quenzar_man_page} > ${QUENZAR_DEBIAN_DIR}/${QUENZAR_PACKAGE_NAME}.1.gz
  DEPENDS ${QUENZAR_DEBIAN_DIR}/changelog ${quenzar_man_page}
  COMMENT "Compressing the changelog and the manual page")
add_custom_target(quenzar-package-docs ALL
  DEPENDS ${QUENZAR_DEBIAN_DIR}/changelog.gz ${QUENZAR_DEBIAN_DIR}/${QUENZAR_PACKAGE_NAME}.1.gz)

# As Debian's dh_strip does, the compiler's identification (.comment) goes too; CPack's strip
# keeps it.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:quenzar-dashboard>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES packaging/copyright ${QUENZAR_DEBIAN_DIR}/changelog.gz DESTINATION ${QUENZAR_DOC_DIR})
install(FILES ${QUENZAR_DEBIAN_DIR}/${QUENZAR_PACKAGE_NAME}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- CPack. ---

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUENZAR_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${QUENZAR_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quenzar Dashboard developers")
set(CPACK_PACKAGE_CONTACT "${QUENZAR_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quenzardashboard.it/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${quenzar_synopsis}")
set(CPACK_PACKAGE_DESCRIPTION "${quenzar_long_description}")
set(CPACK_OUTPUT_FILE_PREFIX ${QUENZAR_PACKAGE_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_THREADS 0)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME ${QUENZAR_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUENZAR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${quenzar_long_description}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from dpkg-shlibdeps over the installed executable.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
