# 'cpack -G DEB' in a build folder makes quillmark_<version>_<arch>.deb of everything the
# install rules put under /usr. The package runs no scripts of its own: in Debian the MIME
# database, the desktop entry cache, the icon cache and the manual page index are rebuilt
# by file triggers of shared-mime-info, desktop-file-utils, hicolor-icon-theme and man-db
# whenever a package adds or removes files in their folders.
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VENDOR Fernhollow)
set(CPACK_PACKAGE_CONTACT "Quillmark maintainers <quillmark@fernhollow.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "turn pictures into grayscale image databases for Palm OS handhelds")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillmark converts a picture (BMP, JPEG, GIF or PNG) into a grayscale image
database (.pdb) in 2, 4 or 16 shades of gray, halftoned and compressed, that
an image viewer on a Palm OS handheld can show. The dialog previews the
result and queues the database for the next HotSync; quillmark-cli does the
same from scripts.
.
The desktop recognises image databases as pictures: they get a MIME type
and thumbnails, and open in the dialog from a file manager.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME quillmark)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://fernhollow.example/quillmark/")
# The libraries the programs link are found by dpkg-shlibdeps (dpkg-dev), never listed here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
