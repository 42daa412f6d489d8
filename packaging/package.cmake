# The Debian package: cpack -G DEB (or the package target) in the build folder makes
# velumark_<version>_<arch>.deb from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velumark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velumark developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notes attached to files and folders")
set(CPACK_PACKAGE_DESCRIPTION "Velumark keeps named notes (texts and pictures) on files and folders.
Several files and folders can share one note set, every note set keeps a log
of the paths added to it and removed from it, and all notes can be searched
by content, item name, path, creation time and whether they hold a picture.
The file managers Dolphin and Nemo offer it in their context menus. The
interface is Chinese, or English on an English desktop.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velumark developers <velumark@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velumark.example.org/")
# The shared libraries it links give the rest of the dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without the fonts the Chinese texts show as empty boxes; without the translations Qt's own
# buttons and dialogs stay English.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
