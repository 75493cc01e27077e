# The Debian package of everything `cmake --install` lays out, built from a configured build folder
# by `cpack -G DEB` (or the `package` target). Its dependencies come from the programs themselves
# through dpkg-shlibdeps. Its maintainer and revision are named in packaging/CMakeLists.txt, beside
# the changelog that carries them. Built for a distribution, the programs take Debian's hardening
# flags: scripts/test-package.sh configures its build with dpkg-buildflags.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ks7342)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clock setting tool for KS7342 measuring instruments")
set(CPACK_PACKAGE_DESCRIPTION "Sets the real-time clock of a KS7342 multichannel measuring instrument to the
computer's local time over a serial line (Modbus RTU), measures the clock's
drift and writes a clock-rate correction code.

Contains the window DudUrur7342, the command-line tool ks7342 for terminals
and scripts, and ks7342-sim, a simulated instrument on a pseudo-terminal for
trying the tool without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KS_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's narrow sans, where the machine lacks the original font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-extra)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
