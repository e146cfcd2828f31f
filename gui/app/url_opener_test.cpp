#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QUrl>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gui/app/url_opener.h"
#include "gui/app/wait_until.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/test_folder.h"
#include "gui/config/test_screens.h"

namespace {

TEST(UrlOpener, OnlyWebAddressesAndLocalFilesReachTheOpener) {
  struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://www.quennel-labs.example/zorvanta", true},
      {"http://example.org/a?b=c", true},
      {"HTTPS://EXAMPLE.ORG/", true},
      {"file:///usr/share/doc/help.html", true},
      {"ftp://example.org/file", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.org", false},
      {"smb://server/share", false},
      {"/usr/bin/xterm", false},  // no scheme: not a URL the program opens
      {"http://", false},
      {"", false},
  };
  std::vector<QString> opened;
  UrlOpener previous = SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url.toString());
    return true;
  });
  for (const Case& c : cases) {
    opened.clear();
    const QUrl url(QString::fromUtf8(c.url));
    EXPECT_EQ(OpenUrl(url), c.opened) << c.url;
    EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << c.url;
  }
  SetUrlOpener(previous);
}

// A local document goes to xdg-open, found on the PATH, as its absolute
// path; its end decides the outcome: exit 3 (no program set up for the
// type, no browser for a guide), any other failure and a missing xdg-open
// are told as not opened.
TEST(UrlOpener, ALocalDocumentIsOpenedOnlyWhenXdgOpenSucceeds) {
  EnsureTestApplication();
  TestFolder folder;
  const std::string document = folder.path() + "/Recovered Files/TXT0001.txt";
  std::filesystem::create_directories(folder.path() + "/Recovered Files");
  std::ofstream(document) << "text\n";
  const struct {
    const char* what;
    const char* script;  // the body of a fake xdg-open; null: none on the PATH
    bool opened;
  } cases[] = {
      {"a program for the type", "exit 0", true},
      {"no program for the type", "exit 3", false},
      {"the program failed", "exit 4", false},
      {"no xdg-open", nullptr, false},
  };
  const char* path = std::getenv("PATH");
  const std::string savedPath = path != nullptr ? path : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder bin;
    const std::string argument = bin.path() + "/argument";
    if (c.script != nullptr) {
      const std::string opener = bin.path() + "/xdg-open";
      std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$*\" > '" << argument << "'\n"
                            << c.script << "\n";
      ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    }
    // Only the fake's folder: the machine's own xdg-open stays out of reach.
    ::setenv("PATH", bin.path().c_str(), 1);
    std::optional<bool> outcome;
    std::string why;
    OpenUrl(QUrl::fromLocalFile(QString::fromStdString(document)),
            [&](bool opened, const std::string& reason) {
              outcome = opened;
              why = reason;
            });
    ::setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(WaitUntil("the outcome", [&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, c.opened) << why;
    EXPECT_EQ(why.empty(), c.opened) << why;
    if (c.script != nullptr) EXPECT_EQ(ReadAll(argument), document);
  }
}

}  // namespace

