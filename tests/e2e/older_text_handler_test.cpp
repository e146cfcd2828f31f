// zvscan with the older text handler in its program folder: the engine
// refuses the library under the version rule, and the scan goes on with
// the handlers that loaded.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"

namespace {

TEST(OlderTextHandler, IsRefusedAndTheScanCompletes) {
  zvtest::ImageFolder folder;
  std::string text;
  while (text.size() < 3000) text += "The quick brown fox jumps over the lazy dog, then rests.\r\n";
  text.resize(3000);
  const std::string image =
      folder.Write("text.img", std::string(4096, '\0') + text + std::string(4096, '\0'));

  const zvtest::ZvscanRun run = zvtest::RunZvscan({image, folder.Path("out")});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find("/CH_ASCIITEXT.so - Version mismatch: My version "), std::string::npos)
      << run.errors;
  // The log's text has no blank before the version; zvscan shows it with one.
  EXPECT_NE(run.errors.find(" Plugin version 3.0.9.3\n"), std::string::npos) << run.errors;
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines[0], "1 CH_QUENNL_DOCUMENT_TEXT text/plain 3000");

  // Its handler never registered, so it cannot be chosen.
  const zvtest::ZvscanRun chosen =
      zvtest::RunZvscan({"--handlers", "CH_QUENNL_DOCUMENT_ASCII", image, folder.Path("out2")});
  EXPECT_NE(chosen.status, 0);
  EXPECT_NE(chosen.errors.find("zvscan: no content handler named CH_QUENNL_DOCUMENT_ASCII"),
            std::string::npos)
      << chosen.errors;
}

}  // namespace
