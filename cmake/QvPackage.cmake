# `make install` and `make package`: qvhost in bin/, the module, the host libraries and the
# platform libraries in the private library folder, the demo data (the book's CSV files and
# both statements) and the documents under share/. The installed files find each other
# through RPATHs relative to themselves, so the tree works under any prefix, and the
# Debian package unpacked anywhere runs as installed.
include_guard(GLOBAL)
include(QvInstall)

# Every shared library and module the product's folders build: what qvhost links and what
# it loads at run time (the module, the host library file). Test and benchmark helpers
# live in other folders and are left out.
function(qv_collect_libraries dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found ${${out}})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    qv_collect_libraries(${sub} found)
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(qv_installed_libraries)
foreach(dir platform module refhost)
  qv_collect_libraries(${CMAKE_SOURCE_DIR}/${dir} qv_installed_libraries)
endforeach()

set_target_properties(qvhost PROPERTIES INSTALL_RPATH "$ORIGIN/${QV_LIBDIR_FROM_BINDIR}")
install(TARGETS qvhost RUNTIME DESTINATION ${QV_INSTALL_BINDIR})
# Loaded, not run: no execute bit.
install(TARGETS ${qv_installed_libraries}
  LIBRARY DESTINATION ${QV_INSTALL_LIBDIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES
  demo/accounts.csv demo/securities.csv demo/pnl.csv
  demo/securities-statement.xls demo/pnl-statement.xls
  DESTINATION ${QV_INSTALL_DATADIR}/demo)
install(FILES README.md DESTINATION ${QV_INSTALL_DOCDIR})
install(FILES ${QV_MANUAL_PAGE} DESTINATION ${QV_INSTALL_MANDIR})
# Started from the desktop's menu: the entry "电子对账" and its icon.
install(FILES refhost/app/desktop/qvhost.desktop DESTINATION share/applications)
install(DIRECTORY ${QV_ICON_DIR}/ DESTINATION share/icons/hicolor)
install(FILES
  docs/examples/accounts.csv docs/examples/securities.csv docs/examples/pnl.csv
  docs/examples/securities-statement.xls docs/examples/pnl-statement.xls
  DESTINATION ${QV_INSTALL_DOCDIR}/examples)

# The Debian package: named and versioned as Debian has it (qvhost_<version>-<revision>_<arch>.deb),
# its dependencies found by dpkg-shlibdeps from what the binaries link.
set(QV_PACKAGE_MAINTAINER "qvhost maintainers <qvhost@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qvhost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "statement reconciliation module for an accounting host, with a reference host")
set(CPACK_PACKAGE_DESCRIPTION
    "The reconciliation module qvZizivezidero.so compares a host's own securities and profit-and-loss\n\
figures with statement workbooks (.xls) exported from the general ledger. qvhost, the reference\n\
host, keeps a book in SQLite, loads the module and runs its reconciliations headless or in a\n\
window, and exports the results to Excel. `qvhost demo --dir DIR` runs both on demo data.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION office)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps runs in the package's tree; our own libraries are found there, not in a package.
string(REGEX REPLACE "^/" "" qv_packaged_libdir "${CPACK_PACKAGING_INSTALL_PREFIX}/${QV_INSTALL_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${qv_packaged_libdir})
# The window mode shows Chinese texts: without a font that has them they come out as boxes,
# and without Qt's translations its own buttons and dialogs speak English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")
include(CPack)
