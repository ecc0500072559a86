# The Debian package of the whole product: `./kelvo package` (cpack -G DEB)
# writes kelvovpn_<version>_amd64.deb into build/package. Everything the
# install rules put under the prefix goes in, installed under /usr; the
# dependencies on shared libraries are computed from the binaries, the QML
# modules the window loads at run time are named here.

set(KELVO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
# The copyright file, changelog and licence texts the package carries.
add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${CMAKE_BINARY_DIR}/packaging)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvovpn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KelvoVPN maintainers <packages@kelvovpn.org>")
set(CPACK_PACKAGE_VENDOR "Ardentis")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop WireGuard VPN client")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "KelvoVPN carries the device's traffic through one WireGuard tunnel.\n"
  "The package holds the KelvoVPN window, the kelvo-tunnel command-line\n"
  "tool (device key, import of WireGuard configuration files, tunnel\n"
  "control), the tunnel service kelvo-tunneld with its systemd unit, the\n"
  "tunnel process Burrowgate and kelvo-wg, a userspace WireGuard\n"
  "implementation that wg-quick can use in place of wireguard-go.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's own libraries are found in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "adduser, qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtquick-shapes, qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, wireguard-tools")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${KELVO_PACKAGING_DIR}/postinst ${KELVO_PACKAGING_DIR}/prerm ${KELVO_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Debian 12 keeps units under /lib/systemd/system; the install rules put
# them under the prefix's lib.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/KelvoPackageLayout.cmake)

include(CPack)
