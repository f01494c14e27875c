# The build's one version number is project(VERSION). Code reads it from the generated
# quenzar_version.hpp (link quenzar_version); the Debian package takes it from CPack; the
# metainfo's newest release must name the same version, or the build stops here.

set(QUENZAR_VERSION ${PROJECT_VERSION})

configure_file(${CMAKE_CURRENT_LIST_DIR}/quenzar_version.hpp.in
               ${CMAKE_BINARY_DIR}/generated/version/quenzar_version.hpp @ONLY)
add_library(quenzar_version INTERFACE)
target_include_directories(quenzar_version INTERFACE ${CMAKE_BINARY_DIR}/generated/version)

set(QUENZAR_METAINFO ${PROJECT_SOURCE_DIR}/config/it.quenzardashboard.app.metainfo.xml)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUENZAR_METAINFO})
file(READ ${QUENZAR_METAINFO} quenzar_metainfo_text)
# AppStream lists releases newest first.
if(NOT quenzar_metainfo_text MATCHES "<release[ \t\r\n]+version=\"([^\"]+)\"[ \t\r\n]+date=\"([0-9-]+)\"")
  message(FATAL_ERROR "${QUENZAR_METAINFO} has no <release version=\"...\" date=\"...\"> entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL QUENZAR_VERSION)
  message(FATAL_ERROR "The newest release in ${QUENZAR_METAINFO} is ${CMAKE_MATCH_1}, but the build's version "
                      "is ${QUENZAR_VERSION}: add a <release> for ${QUENZAR_VERSION} (or change project(VERSION)).")
endif()
set(QUENZAR_RELEASE_DATE ${CMAKE_MATCH_2})
