# The Debian package: `cmake --build build --target package` (or `./run --package`) writes
# build/abonentary_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME abonentary)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Abonentary project")
set(CPACK_PACKAGE_CONTACT "The Abonentary project <abonentary@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/abonentary")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from the binaries through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-dejavu-core | fonts-liberation2, xdg-utils")
# The synopsis, then the long description in English and in Russian.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "telephone directory of Tavrinsk and its district
Abonentary is a desktop telephone directory for the town of Tavrinsk and its
district: the town's subscribers, the district's subscribers settlement by
settlement, the town's organizations and enterprises with their departments
and addresses, the dialling codes of Belarus, and a personal phone book. The
abonentary-find tool runs the same searches from the command line,
abonentary-pack builds the directory archive from CSV files, and
abonentary-book exchanges the phone book as vCard or CSV.
.
Абонентарий - электронный телефонный справочник г.Тавринска и района:
абоненты города, абоненты района по населенным пунктам, организации и
предприятия города с отделами и адресами, телефонные коды Беларуси и личная
телефонная книга пользователя. Программа abonentary-find выполняет те же
поиски из командной строки, abonentary-pack собирает архив справочника из
файлов CSV, abonentary-book переносит личную книгу в vCard и CSV и обратно.")

include(CPack)
