// libcurl, libarchive, libpsl and libidn2 are opened on first use instead of at start-up.
//
// With their dependencies (GnuTLS, LDAP, Kerberos, SSH, libxml2, ICU: some 35 shared objects)
// libcurl and libarchive cost every start about 20 ms and 5 MB, while a run over local
// certificate files needs neither; libpsl and libidn2 (with libunistring) serve domain lines
// only. lazy_libraries.cc defines each function of these libraries that the program calls and
// forwards it to the library, opened with dlopen on the first call. The executable is linked with
// --as-needed, so the dynamic linker does not load them; other binaries that link the libraries
// as usual reach them through the same forwarders.
#pragma once

namespace platform {

// The shared objects opened on first use, by their sonames.
inline constexpr const char kCurlLibrary[] = "libcurl.so.4";
inline constexpr const char kArchiveLibrary[] = "libarchive.so.13";
inline constexpr const char kPslLibrary[] = "libpsl.so.5";
inline constexpr const char kIdn2Library[] = "libidn2.so.0";

}  // namespace platform
