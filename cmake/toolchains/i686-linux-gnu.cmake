# Builds for 32-bit x86 (Debian's i386) with Debian's cross compiler, against the i386 multiarch
# libraries (dpkg --add-architecture i386; libgtest-dev:i386 libvterm-dev:i386). The programs run
# on an x86_64 kernel as they are.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
