# The Debian package: `cpack -G DEB` in a build folder (scripts/package)
# gives vipimport_VERSION_ARCH.deb with what `cmake --install` installs.
set(CPACK_PACKAGE_NAME vipimport)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vipimport")
set(CPACK_PACKAGE_CONTACT
    "vipimport maintainers <vipimport-maintainers@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "import member categories and members from workbooks into a membership store")
# No line may begin with a dot: Debian reads such a line as markup.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "vipimport loads a venue's member categories and member records from\n"
       "workbooks (xls, xlsx, xlsm) into the store database of a membership back\n"
       "office: SQLite, or SQL Server and PostgreSQL through ODBC. It comes as a\n"
       "window (vipimport) and as a command line (vipimport-cli), which also\n"
       "rehearses an import without writing and creates empty stores.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The package's own revision of this version: vipimport_VERSION-1_ARCH.deb.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries (Qt 6 Widgets, SQLite, unixODBC, libzip, expat, ...)
# come from dpkg-shlibdeps; what the programs load at run time is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(VIPIMPORT_WINDOW)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc, odbc-postgresql, fonts-noto-cjk")
else()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc, odbc-postgresql")
endif()
# After the install into the staging folder: the sections Debian strips
# besides the symbols (.comment, .note).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStrip.cmake)

# What Debian wants beside the programs: the copyright file and the
# changelog, compressed, under /usr/share/doc/vipimport.
set(vip_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${vip_changelog} vip_changelog_head LIMIT_COUNT 1)
set(vip_package_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
if(NOT vip_changelog_head MATCHES "^vipimport \\(${vip_package_version}\\) ")
  message(FATAL_ERROR "packaging/changelog does not begin with version ${vip_package_version}")
endif()
set(vip_changelog_gz ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${vip_changelog_gz}
  COMMAND gzip -9 -n -c ${vip_changelog} > ${vip_changelog_gz}
  DEPENDS ${vip_changelog}
  COMMENT "Compressing the Debian changelog")
add_custom_target(debian-changelog ALL DEPENDS ${vip_changelog_gz})
install(FILES ${vip_changelog_gz} ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vipimport)

set(CPACK_GENERATOR DEB)
include(CPack)
