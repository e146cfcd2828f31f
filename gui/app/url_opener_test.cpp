#include <gtest/gtest.h>

#include <QUrl>
#include <vector>

#include "gui/app/url_opener.h"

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

}  // namespace
