# `cpack -G DEB` in the build folder makes tessaro_<version>_<arch>.deb.
# Its dependencies come from dpkg-shlibdeps, so it needs dpkg-dev.
set(TESSARO_PACKAGE_MAINTAINER "Tessaro developers <maintainers@tessaro.org>" CACHE STRING
    "The package's maintainer, as Name <address>")

# A Debian package carries its copyright and a changelog.
find_program(GZIP gzip REQUIRED)
string(TIMESTAMP TESSARO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${GZIP} -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
  VERBATIM)
add_custom_target(tessaro-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaro)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tessaro developers")
set(CPACK_PACKAGE_CONTACT ${TESSARO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TESSARO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "turn a picture into a sound that paints it on a radio waterfall")
# The summary is the first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tessaro turns a picture into a sound that paints the picture on a
receiver's scrolling spectrum display (a waterfall). Each picture column
becomes one sine carrier, each row one slice of time, and each pixel's grey
level its carrier's amplitude. It is made for radio amateurs and sound
artists.
.
The window opens or pastes a picture, tunes contrast, brightness, centre
frequency, bandwidth, carrier spacing and duration while a preview shows
every row's level profile, and saves a mono 16-bit WAV file. The
command-line converter tessaro-cli does the same without the window.")
include(CPack)
