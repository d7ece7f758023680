# What `cmake --install` puts beside the programs, and the Debian package
# made of it. The programs find mendora, kovax, the guide and the printer's
# code files relative to their own folder (bin/, ../share/lanvista), so the
# layout below is fixed and works under any prefix.

# The menu entry is named after the program, so that window managers match
# the running window (its class and application id are "kovax") to it.
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/kovax.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/kovax.png DESTINATION share/icons/hicolor/32x32/apps)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/kovax@2x.png DESTINATION share/icons/hicolor/64x64/apps
        RENAME kovax.png)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lanvista)
set(CPACK_PACKAGE_VENDOR "Lanvista")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Thai terminal emulator for serial lines, modems and telnet")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(LANVISTA_PACKAGE_MAINTAINER "Lanvista developers <lanvista@localhost>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LANVISTA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
# The summary comes first by itself; CPack indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lanvista reads and types Thai in TIS-620 or KU code on remote hosts reached
over direct serial lines, Hayes modems, terminal servers or telnet. It
prints host output on Thai printers, moves files with Kermit, ASCII and
FTP, and runs login scripts.

The package holds kovax (the terminal window), mendora (the print server
for host print jobs), kovax-cli (the same engines without a window) and the
user guide.")
# Libraries from dpkg-shlibdeps; the terminal font is data, so named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-tlwg-mono")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
