# The Debian package: `cmake --build build --target package` after a build (or scripts/package.sh,
# which builds only what the package holds and checks it) writes build/korva_VERSION_i386.deb.
#
#   /usr/lib/korva/        korva, libkorvaruntime.so and korva-game, which korva finds beside
#                          itself, and game-lib/, what `korva bundle -o DIR/` copies into lib/
#   /usr/bin/korva         a link to /usr/lib/korva/korva
#   /usr/share/doc/korva/  the README, the language guide and command reference, the examples
#
# Everything is found relative to the korva executable, so the package's korva also runs from a
# folder where the package was only unpacked (dpkg-deb -x). The libraries it loads come from the
# system: the package depends on their i386 packages, on the soundfont music plays with and on
# the fonts the runtime's faces resolve to.
# Installing (and packaging) takes what is built; it does not build everything first (the tests
# and fuzzers are no part of the package): build, then package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(KORVA_INSTALL_DIR lib/korva)
# A bundled game finds the libraries of its folder through its run path.
set_target_properties(korva-game PROPERTIES INSTALL_RPATH "\$ORIGIN/lib")
install(TARGETS korva korva-game korvaruntime RUNTIME DESTINATION ${KORVA_INSTALL_DIR}
        LIBRARY DESTINATION ${KORVA_INSTALL_DIR})
install(DIRECTORY ${KORVA_GAME_LIB}/ DESTINATION ${KORVA_INSTALL_DIR}/game-lib USE_SOURCE_PERMISSIONS)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${KORVA_INSTALL_DIR}/korva \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/korva\" SYMBOLIC)")
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CONTRIBUTING.md DESTINATION share/doc/korva)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION share/doc/korva/docs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION share/doc/korva/examples PATTERN CMakeLists.txt EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korva)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_CONTACT "Korva Basic developers <korva@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Korva Basic, a BASIC for 2D games: compiler, runtime and game folders")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS libc6 libstdc++6 libgcc-s1 libsdl2-2.0-0 libsdl2-mixer-2.0-0
       libfreetype6 libfontconfig1 libfreeimage3 libenet7 libxkbcommon0 libxkbcommon-x11-0 libxcb1 libxcb-xkb1
       libstb0 timgm6mb-soundfont fonts-liberation)
# Where the kernel cannot start i386 programs, they run under QEMU's user-mode emulator.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qemu-user-static, binfmt-support")
include(CPack)
