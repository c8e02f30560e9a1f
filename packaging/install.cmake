# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where. The window loads its plug-ins from its
# own folder, so both live in a private library folder; bin/tessaro is a
# launcher that starts the window in a per-user working folder. The folders
# themselves are named in dirs.cmake.
install(TARGETS tessaro-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tessaro-jp2 LIBRARY DESTINATION ${TESSARO_INSTALL_PKGLIBDIR})
# Our own modules (core/modules.h) in a folder of their own, apart from
# the plug-ins, which are every library in the folder above.
get_property(tessaro_module_targets TARGET tessaro_modules PROPERTY MANUALLY_ADDED_DEPENDENCIES)
install(TARGETS ${tessaro_module_targets} LIBRARY DESTINATION ${TESSARO_INSTALL_PKGLIBDIR}/modules)

if(TARGET tessaro)
  install(TARGETS tessaro RUNTIME DESTINATION ${TESSARO_INSTALL_PKGLIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/share/AjudaTS.txt DESTINATION ${TESSARO_INSTALL_PKGDATADIR})

  # The installed launcher finds the window and the help text relative to
  # itself; the build tree's (used by scripts/run) names them directly.
  file(RELATIVE_PATH program_from_bin "/prefix/${CMAKE_INSTALL_BINDIR}"
       "/prefix/${TESSARO_INSTALL_PKGLIBDIR}/tessaro")
  file(RELATIVE_PATH help_from_bin "/prefix/${CMAKE_INSTALL_BINDIR}"
       "/prefix/${TESSARO_INSTALL_PKGDATADIR}/AjudaTS.txt")
  set(TESSARO_LAUNCH_PROGRAM "$here/${program_from_bin}")
  set(TESSARO_LAUNCH_HELP "$here/${help_from_bin}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/tessaro-launcher.in
                 ${CMAKE_BINARY_DIR}/launcher/install/tessaro @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/launcher/install/tessaro
          DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(TESSARO_LAUNCH_PROGRAM "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/tessaro")
  set(TESSARO_LAUNCH_HELP "${PROJECT_SOURCE_DIR}/share/AjudaTS.txt")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/tessaro-launcher.in
                 ${CMAKE_BINARY_DIR}/launcher/build/tessaro @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

# The user's notes, with the warning to heed before transmitting.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/README DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaro)

# The menu entry, its icons and the software-centre description.
set(TESSARO_APP_ID org.tessaro.tessaro)
if(TARGET tessaro)
  install(FILES ${PROJECT_SOURCE_DIR}/share/${TESSARO_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/share/${TESSARO_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/share/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

# Manual pages, compressed as Debian wants them. The converter's is made
# from its --help at build time, so it follows every new option; the
# window's is written by hand.
option(TESSARO_MAN "Make the manual pages (needs help2man)" ON)
if(TESSARO_MAN)
  find_program(HELP2MAN help2man REQUIRED)
  find_program(GZIP gzip REQUIRED)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  set(man_pages ${man_dir}/tessaro-cli.1.gz)
  add_custom_command(
    OUTPUT ${man_dir}/tessaro-cli.1.gz
    COMMAND ${HELP2MAN} --no-info --section=1
            "--name=turn pictures into sounds that paint them on a radio waterfall"
            --output=${man_dir}/tessaro-cli.1 $<TARGET_FILE:tessaro-cli>
    COMMAND ${GZIP} -9nkf ${man_dir}/tessaro-cli.1
    DEPENDS tessaro-cli
    COMMENT "Making the manual page of tessaro-cli"
    VERBATIM)
  if(TARGET tessaro)
    configure_file(${PROJECT_SOURCE_DIR}/share/man/tessaro.1.in ${man_dir}/tessaro.1 @ONLY)
    add_custom_command(
      OUTPUT ${man_dir}/tessaro.1.gz
      COMMAND ${GZIP} -9nkf ${man_dir}/tessaro.1
      DEPENDS ${man_dir}/tessaro.1
      VERBATIM)
    list(APPEND man_pages ${man_dir}/tessaro.1.gz)
  endif()
  add_custom_target(tessaro-man ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
