/*
 * Builds a data folder holding a plain page, an executable script, a folder, a nested page and two
 * symbolic links, plus a page in a second folder. It then checks that each name resolves to the
 * expected canonical path, or is refused with a non-empty reason.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "gui/config/test_folder.h"
#include "gui/main/help_file.h"

namespace {

TEST(HelpFile, OnlyAPlainFileInsideTheDataFolderIsOpened) {
  TestFolder data, outside;
  std::ofstream(data.path() + "/ZVHELP.html") << "<html></html>";
  std::ofstream(data.path() + "/run.sh") << "#!/bin/sh\n";
  ::chmod((data.path() + "/run.sh").c_str(), 0755);
  ::mkdir((data.path() + "/folder.html").c_str(), 0700);
  ::mkdir((data.path() + "/doc").c_str(), 0700);
  std::ofstream(data.path() + "/doc/guide.html") << "x";
  std::ofstream(outside.path() + "/secret.html") << "x";
  ::symlink((outside.path() + "/secret.html").c_str(), (data.path() + "/link.html").c_str());
  ::symlink((data.path() + "/ZVHELP.html").c_str(), (data.path() + "/inner.html").c_str());
  // "inner.html" resolves to the page it links to, because realpath follows links that stay inside
  // the folder. "link.html" is refused because its target lies in the other folder.
  struct Case {
    std::string name;
    std::string expected;  // empty: refused
  } cases[] = {
      {"ZVHELP.html", data.path() + "/ZVHELP.html"},
      {"doc/guide.html", data.path() + "/doc/guide.html"},
      {"inner.html", data.path() + "/ZVHELP.html"},
      {"missing.html", ""},
      {"run.sh", ""},
      {"folder.html", ""},
      {"link.html", ""},
      {"../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.html", ""},
      {outside.path() + "/secret.html", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<std::string> file = ResolveHelpFile(data.path() + "/", c.name, &why);
    EXPECT_EQ(file.value_or(""), c.expected) << c.name;
    if (!file) {
      EXPECT_FALSE(why.empty()) << c.name;
    }
  }
}

}  // namespace
