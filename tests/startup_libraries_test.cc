// What the program loads at start-up: libcurl and libarchive, with their many dependencies, and
// libpsl and libidn2 are opened only when a line needs them (platform/system/lazy_libraries.h).
// The https, git+ssh and domain end-to-end tests show that they are still found when needed.
#include <gtest/gtest.h>

#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace {

TEST(StartupLibraries, CurlAndArchiveAreNotLoadedByTheDynamicLinker) {
  const auto r = testing_support::RunProgram({"/usr/bin/readelf", "--dynamic", LAPSEWATCH_BINARY});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("[libcrypto.so"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[libcurl.so"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[libarchive.so"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[libpsl.so"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[libidn2.so"), std::string::npos) << r.out;
}

TEST(StartupLibraries, ARunOverLocalFilesNeverOpensThem) {
  testing_support::TempDir dir;
  dir.Write("list.txt", "certificate missing.pem\n");
  const auto r = testing_support::RunLapsewatch({"-input", "list.txt"},
                                                {.cwd = dir.path(), .env = {"LD_DEBUG=libs"}});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err.find("libcurl.so"), std::string::npos);
  EXPECT_EQ(r.err.find("libarchive.so"), std::string::npos);
  EXPECT_EQ(r.err.find("libpsl.so"), std::string::npos);
  EXPECT_EQ(r.err.find("libidn2.so"), std::string::npos);
  EXPECT_NE(r.err.find("libcrypto.so"), std::string::npos) << "LD_DEBUG shows the libraries it loads";
}

}  // namespace
