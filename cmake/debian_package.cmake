# `cpack -G DEB` in the build folder: one .deb of everything `cmake --install` puts in
# place (the programs, the samples, the desktop files, the man pages), under /usr, with
# the Debian packages of the libraries the programs link as its dependencies
# (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_PACKAGE_NAME ifsview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "triangle mesh viewer with its own software rasterizer")
set(CPACK_PACKAGE_DESCRIPTION
  "ifsview shows one triangle mesh (IFS, or OBJ, STL, PLY, glTF and the other formats\n"
  "assimp reads) in a window, drawn by its own exact software rasterizer. ifsrender\n"
  "draws the same frames without a window, and makes thumbnails for file managers\n"
  "(without a display or GPU, foreign files imported in a confined process) and for\n"
  "asset pipelines. ifsconvert and ifsinfo convert and inspect meshes.")
set(CPACK_PACKAGE_CONTACT "ifsview developers <ifsview@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info")
set(CPACK_STRIP_FILES ON)
include(CPack)
