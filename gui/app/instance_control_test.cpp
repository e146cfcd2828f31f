// Instance control in one process: the runtime folder's checks, the three
// objects of U3AppControl and the local channel of the main window.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/app/instance_channel.h"
#include "gui/app/wait_until.h"
#include "gui/app/runtime_folder.h"
#include "gui/app/u3_app_control.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/test_folder.h"
#include "platform/debug_output.h"

namespace {

// A test folder that is fit to be the runtime folder.
class PrivateFolder : public TestFolder {
 public:
  // The mode is set to 0700 so that OpenRuntimeFolder's owner and mode checks pass.
  PrivateFolder() { ::chmod(path().c_str(), 0700); }
  RuntimeFolder Open() const {
    RuntimeFolder folder;
    std::string error;
    EXPECT_TRUE(OpenRuntimeFolder(path(), &folder, &error)) << error;
    return folder;
  }
  std::string File(const char* name) const { return path() + "/" + name; }
};

// Reads the whole file as bytes. A missing file gives an empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RuntimeFolder, PrivateFolderIsAccepted) {
  PrivateFolder folder;
  RuntimeFolder opened = folder.Open();
  EXPECT_TRUE(opened.fd.valid());
  EXPECT_EQ(opened.path, folder.path());
}

TEST(RuntimeFolder, UnsafeFoldersAreRefusedWithAReason) {
  PrivateFolder base;
  const std::string open = base.File("open");
  const std::string groupOnly = base.File("group");
  const std::string link = base.File("link");
  const std::string file = base.File("file");
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  // chmod after mkdir sets the exact mode, because the umask can clear bits that mkdir was given.
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(groupOnly.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(groupOnly.c_str(), 0710), 0);
  ASSERT_EQ(::symlink(base.path().c_str(), link.c_str()), 0);
  std::ofstream(file) << "x";
  // The cases cover a folder open to others (0755), one with a group bit (0710), a link, a regular
  // file and a missing path. Each one must fail with the path named in the error and no descriptor
  // kept.
  for (const std::string& path : {open, groupOnly, link, file, base.File("missing")}) {
    RuntimeFolder folder;
    std::string error;
    EXPECT_FALSE(OpenRuntimeFolder(path, &folder, &error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_FALSE(folder.fd.valid());
  }
  // Nothing was made in the refused folder.
  EXPECT_EQ(::access((open + "/U3APPCTL_ZV_MUTEX").c_str(), F_OK), -1);
}

TEST(RuntimeFolder, FolderBelongingToAnotherUserIsRefused) {
  // Only root can chown a folder to another user id.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
  PrivateFolder base;
  const std::string other = base.File("other");
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(::chown(other.c_str(), 12345, 12345), 0);
  RuntimeFolder folder;
  std::string error;
  EXPECT_FALSE(OpenRuntimeFolder(other, &folder, &error));
  EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

TEST(RuntimeFolder, PathComesFromTheEnvironmentOnlyWhenAbsolute) {
  // The value is copied at once because a later setenv can overwrite the string that getenv
  // returned.
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  const std::string fallback = "/tmp/zv-" + std::to_string(::getuid());
  struct Case {
    const char* value;
    std::string expected;
  } cases[] = {{"/run/user/7", "/run/user/7"},
               {"/run/user/7/", "/run/user/7"},
               {"relative/dir", fallback},
               {"", fallback},
               {nullptr, fallback}};
  for (const Case& c : cases) {
    if (c.value) ::setenv("XDG_RUNTIME_DIR", c.value, 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(RuntimeFolderPath(), c.expected) << (c.value ? c.value : "(unset)");
  }
  // Restores the variable as it was, so that later tests see the environment unchanged.
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(AppControl, FirstInstanceLocksWritesTheBlockAndLaterOnesDoNot) {
  PrivateFolder folder;
  U3AppControl first;
  std::string error;
  ASSERT_TRUE(first.Create("ZV", folder.Open(), &error)) << error;
  EXPECT_TRUE(first.IsFirstInstance());

  // The block is 8 bytes: the process id, then the value 1, each as four little-endian bytes.
  const std::string block = Contents(folder.File("U3APPCTL_ZV_MEM"));
  ASSERT_EQ(block.size(), 8u);
  std::uint32_t pid = 0, one = 0;
  // Builds each value from its highest byte down. For example, bytes 34 12 00 00 give 0x1234.
  for (int i = 3; i >= 0; --i) {
    pid = pid << 8 | static_cast<unsigned char>(block[i]);
    one = one << 8 | static_cast<unsigned char>(block[4 + i]);
  }
  EXPECT_EQ(pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(one, 1u);
  for (const char* name : {"U3APPCTL_ZV_MUTEX", "U3APPCTL_ZV_MEM"}) {
    struct stat st;
    ASSERT_EQ(::stat(folder.File(name).c_str(), &st), 0);
    // Both objects must be readable and writable by the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }

  // A later start sees the lock held and leaves the block alone, even
  // when someone changed it.
  std::ofstream(folder.File("U3APPCTL_ZV_MEM"), std::ios::binary) << "ABCDEFGH";
  U3AppControl second;
  ASSERT_TRUE(second.Create("ZV", folder.Open(), &error)) << error;
  EXPECT_FALSE(second.IsFirstInstance());
  EXPECT_EQ(Contents(folder.File("U3APPCTL_ZV_MEM")), "ABCDEFGH");
}

TEST(AppControl, StopFileRequestsAStopAndALeftoverOneIsClearedByTheFirstInstance) {
  PrivateFolder folder;
  // A leftover stop file exists before the first instance starts. Create removes it, so no stop is
  // reported.
  std::ofstream(folder.File("U3APPCTL_ZV_EVENT")) << "";
  U3AppControl first;
  std::string error;
  ASSERT_TRUE(first.Create("ZV", folder.Open(), &error)) << error;
  EXPECT_FALSE(first.StopRequested());
  EXPECT_EQ(::access(folder.File("U3APPCTL_ZV_EVENT").c_str(), F_OK), -1);

  // The file's presence is the request, so recreating it makes StopRequested true for the running
  // instance.
  std::ofstream(folder.File("U3APPCTL_ZV_EVENT")) << "";
  EXPECT_TRUE(first.StopRequested());

  // A later instance leaves the launcher's request where it is.
  U3AppControl second;
  ASSERT_TRUE(second.Create("ZV", folder.Open(), &error)) << error;
  // The later instance also sees the request, and the file stays in place.
  EXPECT_TRUE(second.StopRequested());
  EXPECT_EQ(::access(folder.File("U3APPCTL_ZV_EVENT").c_str(), F_OK), 0);

  ASSERT_EQ(::unlink(folder.File("U3APPCTL_ZV_EVENT").c_str()), 0);
  EXPECT_FALSE(first.StopRequested());
}

TEST(AppControl, ObjectsThatCannotBeMadeFailTheStart) {
  for (const char* name : {"U3APPCTL_ZV_MEM", "U3APPCTL_ZV_MUTEX"}) {
    PrivateFolder folder;
    // A folder where the object file should go makes Create fail, and the error names that object.
    ASSERT_EQ(::mkdir(folder.File(name).c_str(), 0700), 0);
    U3AppControl control;
    std::string error;
    EXPECT_FALSE(control.Create("ZV", folder.Open(), &error)) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
  // A link where an object belongs is never followed.
  PrivateFolder folder;
  TestFolder elsewhere;
  const std::string target = elsewhere.path() + "/victim";
  // The link points at a path that does not exist. Create must fail without creating the target
  // through the link.
  ASSERT_EQ(::symlink(target.c_str(), folder.File("U3APPCTL_ZV_MEM").c_str()), 0);
  U3AppControl control;
  std::string error;
  EXPECT_FALSE(control.Create("ZV", folder.Open(), &error));
  EXPECT_EQ(::access(target.c_str(), F_OK), -1);
}

TEST(AppControl, InertControlIsNeverFirstAndStopsOnlyOnTheSignal) {
  U3AppControl inert;
  EXPECT_FALSE(inert.IsFirstInstance());
  // On a control whose Create was never called, StopRequested equals StopSignalReceived.
  EXPECT_EQ(inert.StopRequested(), StopSignalReceived());
  EXPECT_TRUE(inert.FolderPath().empty());
}

// Collects the debug output lines while it lives.
class DebugLines {
 public:
  DebugLines() {
    // SetDebugSink returns the previous sink, which the destructor puts back, so the lines are
    // collected only while this object lives.
    previous_ = plat::SetDebugSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~DebugLines() { plat::SetDebugSink(previous_); }
  bool Has(const std::string& part) const {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;

 private:
  plat::DebugSink previous_;
};

TEST(InstanceChannel, LaterStartRaisesTheFirstAndEnds) {
  // The test application must exist before any QLocalServer or QLocalSocket is made.
  EnsureTestApplication();
  PrivateFolder folder;
  int raised = 0;
  CInstanceChannel first([&] { ++raised; });
  ASSERT_EQ(first.Start(folder.path()), CInstanceChannel::StartResult::Listening);
  struct stat st;
  ASSERT_EQ(::lstat(folder.File("QUENNL_ZVGUI").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  // The later start blocks while it connects, so the first side runs in a
  // thread-free way: the request is written into the socket's buffer and
  // read once the loop turns.
  CInstanceChannel later([] {});
  EXPECT_EQ(later.Start(folder.path()), CInstanceChannel::StartResult::OtherRaised);
  // The count reaches 1 only once the first side has read the request; WaitUntil gives it time to
  // do so.
  EXPECT_TRUE(WaitUntil("the raise request", [&] { return raised == 1; }));
}

TEST(InstanceChannel, SocketLeftByAnEndedProcessIsReplaced) {
  EnsureTestApplication();
  PrivateFolder folder;
  {
    // Leaving this scope destroys gone and its server.
    CInstanceChannel gone([] {});
    ASSERT_EQ(gone.Start(folder.path()), CInstanceChannel::StartResult::Listening);
  }
  // QLocalServer removes its file when closed; put a dead socket back.
  const std::string path = folder.File("QUENNL_ZVGUI");
  // mknod makes a socket file with no listener. Start's raise request finds nobody, so Start
  // unlinks the file and listens again.
  ASSERT_EQ(::mknod(path.c_str(), S_IFSOCK | 0600, 0), 0);
  int raised = 0;
  CInstanceChannel first([&] { ++raised; });
  EXPECT_EQ(first.Start(folder.path()), CInstanceChannel::StartResult::Listening);
  // The new listener must receive a raise request sent to it.
  EXPECT_TRUE(CInstanceChannel::SendRaiseRequest(QString::fromStdString(path)));
  EXPECT_TRUE(WaitUntil("the raise request", [&] { return raised == 1; }));
}

TEST(InstanceChannel, SomethingElseUnderTheNameLeavesNoChannel) {
  EnsureTestApplication();
  PrivateFolder folder;
  // A folder under the socket's name is not unlinked, so listen fails. The failure is logged and
  // the folder stays in place.
  ASSERT_EQ(::mkdir(folder.File("QUENNL_ZVGUI").c_str(), 0700), 0);
  DebugLines log;
  CInstanceChannel first([] {});
  EXPECT_EQ(first.Start(folder.path()), CInstanceChannel::StartResult::Unavailable);
  EXPECT_TRUE(log.Has("[GUI.Main] Cannot listen on"));
  struct stat st;
  EXPECT_EQ(::lstat(folder.File("QUENNL_ZVGUI").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(InstanceChannel, OtherMessagesAreRefusedAndLogged) {
  EnsureTestApplication();
  PrivateFolder folder;
  int raised = 0;
  CInstanceChannel first([&] { ++raised; });
  ASSERT_EQ(first.Start(folder.path()), CInstanceChannel::StartResult::Listening);
  const QString path = CInstanceChannel::SocketPath(folder.path());
  struct Case {
    QByteArray bytes;
    const char* logged;
  } cases[] = {
      {"HELLO\n", "\"HELLO\\x0A\""},
      {"RAISE\nRAISE\n", "\"RAISE\\x0ARAISE\\x0A\""},
      {QByteArray(40, 'R'), "RRRRRRRRRRRRRRRRR\""},
      {"RAISE", nullptr},  // an unfinished request is not acted on
  };
  // Connects and writes the bytes. A failed ASSERT in this lambda ends only the lambda, while the
  // test goes on.
  const auto send = [&path](QLocalSocket& socket, const QByteArray& bytes) {
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(kEventWaitMilliseconds))
        << "no connection to " << path.toStdString();
    socket.write(bytes);
    ASSERT_TRUE(socket.waitForBytesWritten(kEventWaitMilliseconds)) << "bytes not written";
  };
  for (const Case& c : cases) {
    DebugLines log;
    QLocalSocket socket;
    send(socket, c.bytes);
    if (c.logged != nullptr) {
      EXPECT_TRUE(WaitUntil(c.logged, [&] { return log.Has(c.logged); })) << c.bytes.constData();
      EXPECT_TRUE(log.Has("[GUI.Main] Refused a message on QUENNL_ZVGUI"));
    } else {
      // Nothing is said of it: the refusal of a message sent after it, on
      // a second connection, shows that the channel has read it.
      QLocalSocket after;
      send(after, "AFTER\n");
      EXPECT_TRUE(WaitUntil("the refusal of the message sent after it",
                            [&] { return log.Has("\"AFTER\\x0A\""); }));
      // Exactly one refusal is logged, the one for AFTER, so "RAISE" alone was neither refused nor
      // acted on.
      EXPECT_EQ(std::count_if(
                    log.lines.begin(), log.lines.end(),
                    [](const std::string& l) { return l.find("Refused") != std::string::npos; }),
                1);
      after.abort();
    }
    // Each client is aborted before the next case starts.
    socket.abort();
  }
  // Every message above was read (each case waited for it): none raised.
  EXPECT_EQ(raised, 0);
}

}  // namespace
