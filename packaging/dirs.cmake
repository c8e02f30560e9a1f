# SPDX-License-Identifier: GPL-3.0-or-later
# Where `cmake --install` puts things, relative to the prefix. Read before
# the programs are defined: the converter compiles in the way from its own
# folder to the plug-ins.
include(GNUInstallDirs)

set(TESSARO_INSTALL_PKGLIBDIR "lib/tessaro" CACHE STRING
    "The window and its plug-ins, relative to the prefix")
set(TESSARO_INSTALL_PKGDATADIR "${CMAKE_INSTALL_DATADIR}/tessaro")
foreach(dir CMAKE_INSTALL_BINDIR TESSARO_INSTALL_PKGLIBDIR CMAKE_INSTALL_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix, so the installed tree can move")
  endif()
endforeach()
