# Debian's hardening for C++ programs (what dpkg-buildflags gives with
# hardening=+all), for every target of the normal build:
# - _FORTIFY_SOURCE=2: checked forms of the string and memory functions; it
#   works only with optimisation, so a Debug build goes without it;
# - stack protector for every function with an array or an address taken;
# - position-independent executables (address space layout randomisation);
# - relocations read-only after start-up, every symbol bound at start.
# The sanitizer build goes without these: ASan replaces the checked functions
# and stack layout on its own.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>"
  -fstack-protector-strong)
add_link_options(-Wl,-z,relro -Wl,-z,now)
