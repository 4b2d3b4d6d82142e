# Initial cache of the build that makes the Debian packages:
#   cmake --preset native -B build/deb -C cmake/debian/Build.cmake
# Installed into /usr, with the multiarch library folder (GNUInstallDirs) and
# the documentation in the -dev package's folder; cpack then makes the
# packages of cmake/debian/Packages.cmake.
set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix")
set(CMAKE_INSTALL_DOCDIR share/doc/libcustomproperties-dev CACHE PATH "Documentation folder")
