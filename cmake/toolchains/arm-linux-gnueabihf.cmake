# Builds for 32-bit Arm (Debian's armhf) with Debian's cross compiler, against the armhf multiarch
# libraries (dpkg --add-architecture armhf; libgtest-dev:armhf). The tests run under qemu-user,
# which finds the armhf C library where multiarch puts it: QEMU_LD_PREFIX stays unset, since it
# also turns the programs' own look at "/" into the prefix directory.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
