// The file versions that the version rule compares: the stamps of built
// libraries and of the file that holds the core. Crafted and hostile files
// are the version-note reader's own tests (platform/version_note_test.cpp).
#include "core/file_version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/loader/plugin_sandbox.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t Version(std::uint64_t major, std::uint64_t minor, std::uint64_t release,
                                std::uint64_t build) {
  return major << 48 | minor << 32 | release << 16 | build;
}

TEST(FormatFileVersion, WritesFourUnsignedDecimalsJoinedByDots) {
  EXPECT_EQ(ZV::FormatFileVersion(0), "0.0.0.0");
  EXPECT_EQ(ZV::FormatFileVersion(Version(3, 5, 1, 7)), "3.5.1.7");
  EXPECT_EQ(ZV::FormatFileVersion(Version(10, 0, 200, 3000)), "10.0.200.3000");
  EXPECT_EQ(ZV::FormatFileVersion(UINT64_MAX), "65535.65535.65535.65535");
}

TEST(GetFileVersion, ReadsTheStampOfBuiltLibraries) {
  EXPECT_EQ(ZV::GetFileVersion((zvtest::BuiltTestLibrary("CH_LDT_GOOD") + ".so").c_str()),
            Version(3, 5, 1, 7));
  EXPECT_EQ(ZV::GetFileVersion((zvtest::BuiltTestLibrary("CH_LDT_OLD") + ".so").c_str()),
            Version(3, 0, 9, 3));
  EXPECT_EQ(ZV::GetFileVersion((zvtest::BuiltTestLibrary("CH_LDT_NONOTE") + ".so").c_str()), 0u);
  EXPECT_EQ(ZV::GetFileVersion((zvtest::BuiltTestLibrary("CH_LDT_MISSING") + ".so").c_str()), 0u);
}

TEST(GetFileVersion, NullPathMeansTheFileHoldingTheCore) {
  // The engine is linked into this program, so that file is the program.
  EXPECT_EQ(ZV::CoreLibraryPath(), fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(ZV::FormatFileVersion(ZV::GetFileVersion(nullptr)), ZV_PROJECT_VERSION_TEXT);
}

}  // namespace
