# Desktop integration, the udev rule and the Debian packages (scripts/package runs CPack on a
# build configured for /usr):
#   tellan      programs, libraries, shipped files, man pages, the device manager's desktop
#               entry, icons and AppStream metainfo, the udev rule of the device's USB node
#   tellan-dev  headers, the CMake package Tellan and the libraries' development links
# The package dependencies come from the shared libraries (dpkg-shlibdeps).
set(TELLAN_APP_ID org.tellan.Test)
set(_tellan_packaging ${PROJECT_SOURCE_DIR}/packaging)

if(TELLAN_GUI)
  install(FILES ${_tellan_packaging}/${TELLAN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_tellan_packaging}/${TELLAN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${_tellan_packaging}/icons/${TELLAN_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${_tellan_packaging}/icons/${TELLAN_APP_ID}-32.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME ${TELLAN_APP_ID}.png)
endif()
install(FILES ${_tellan_packaging}/man/devsim.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TELLAN_GUI)
  install(FILES ${_tellan_packaging}/man/Test.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# udev reads <prefix>/lib/udev/rules.d (not the multiarch library directory).
install(FILES ${_tellan_packaging}/60-tellan.rules DESTINATION lib/udev/rules.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tellan)
set(CPACK_PACKAGE_VENDOR "Tellan")
set(CPACK_PACKAGE_CONTACT "Tellan developers <devel@tellan.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service and calibration tools for lung-function testing devices")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(_tellan_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tellan)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION science)
# Qt finds its display plugins at run time: no library dependency names them.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Qt's own texts (the file dialog) in the user's language; the message boxes do without.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "fonts-dejavu-core, qt6-translations-l10n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${_tellan_packaging}/debian/postinst ${_tellan_packaging}/debian/postrm)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Service and calibration tools for spirometry and lung-function (PFT) devices attached by a
serial or USB link: the device manager Test (control panel, system information and its report,
device initialization), the command-line tool tellan, the simulated device
devsim, the charting library Graph and the calibration library Brevan.  A udev rule gives the
device's USB serial node to the dialout group as /dev/tellan-usb.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME tellan-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "tellan (= ${_tellan_deb_version}), qt6-base-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Headers and the CMake package Tellan for programs that use the charting library Graph and the
calibration library Brevan: find_package(Tellan REQUIRED COMPONENTS Graph Brevan).")

include(CPack)
