// scripts/run.sh and scripts/deps.sh under a PATH whose first folder holds
// stand-ins for the tools they call (cmake, dpkg-query, sudo, apt-get, id,
// sleep):
// each stand-in notes its call in a file and fails, so a script that would
// build or install shows it here instead of doing it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zv-scripts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "bin");
    for (const char* tool : {"cmake", "ninja", "apt-get", "sudo"}) StandIn(tool, "exit 1");
    // Nothing installed, and not root: deps.sh tells what it would install.
    StandIn("dpkg-query", "exit 1");
    StandIn("id", "echo 1000");
    // No wait takes time.
    StandIn("sleep", "exit 0");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void StandIn(const std::string& tool, const std::string& body) {
    const fs::path file = dir_ / "bin" / tool;
    std::ofstream(file) << "#!/bin/sh\necho \"" << tool << " $*\" >> '" << (dir_ / "calls").string()
                        << "'\n"
                        << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }

  // Runs script with env (NAME=value words) and nothing else of the
  // environment but PATH; stdout and stderr apart.
  struct Result {
    int status = -1;
    std::string out, err;
  };
  Result Run(const std::string& script, const std::string& env, const std::string& args = "") {
    const std::string path = (dir_ / "bin").string() + ":/usr/bin:/bin";
    const std::string command = "env -i PATH='" + path + "' HOME='" + dir_.string() + "' " + env +
                                " bash " + ZV_SCRIPTS_DIR "/" + script + " " + args + " >'" +
                                (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() +
                                "' </dev/null";
    Result result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = Text("out");
    result.err = Text("err");
    return result;
  }

  std::string Text(const std::string& name) const {
    std::ifstream in(dir_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(ScriptRun, WithoutADisplayRunSaysSoInOneLineAndBuildsNothing) {
  const struct {
    const char* env;
  } cases[] = {
      {""},
      {"DISPLAY=:9917"},                                      // no such X server here
      {"WAYLAND_DISPLAY=wayland-none XDG_RUNTIME_DIR=/tmp"},  // no such socket
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    std::error_code ec;
    fs::remove(dir_ / "calls", ec);
    const Result result = Run("run.sh", c.env);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find("graphical session"), std::string::npos) << result.err;
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    EXPECT_EQ(Text("calls"), "") << "nothing installed or built";
  }
}

// With a display and every package there, run.sh builds the program and
// zvscan, which the README points to in the same folder, and starts the
// program. The scripts run from a copy, so that the program they start is
// a stand-in too.
TEST_F(ScriptRun, RunBuildsTheProgramAndZvscan) {
  const fs::path copy = dir_ / "checkout";
  fs::create_directories(copy / "scripts");
  fs::create_directories(copy / "build" / "bin");
  for (const char* script : {"run.sh", "deps.sh"}) {
    fs::copy_file(fs::path(ZV_SCRIPTS_DIR) / script, copy / "scripts" / script);
  }
  StandIn("dpkg-query", "echo 'install ok installed'");
  StandIn("cmake", "exit 0");
  const fs::path program = copy / "build" / "bin" / "ZVGUI";
  std::ofstream(program) << "#!/bin/sh\necho \"ZVGUI $*\" >> '" << (dir_ / "calls").string()
                         << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  const std::string command = "env -i PATH='" + (dir_ / "bin").string() +
                              ":/usr/bin:/bin' QT_QPA_PLATFORM=offscreen bash '" +
                              (copy / "scripts" / "run.sh").string() + "' /debug >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << Text("calls");
  const std::string calls = Text("calls");
  std::string build;
  std::istringstream lines(calls);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("cmake --build ", 0) == 0) build = line + " ";
  }
  EXPECT_NE(build.find(" zv_program "), std::string::npos) << calls;
  EXPECT_NE(build.find(" zvscan "), std::string::npos) << calls;
  EXPECT_NE(calls.find("ZVGUI /debug\n"), std::string::npos) << calls;
}

TEST_F(ScriptRun, TheProgramsPackagesLeaveOutTheTestTools) {
  const Result program = Run("deps.sh", "", "--program");
  const Result all = Run("deps.sh", "");
  const size_t programLine = program.out.find("Installing: ");
  const size_t allLine = all.out.find("Installing: ");
  ASSERT_NE(programLine, std::string::npos) << program.out << program.err;
  ASSERT_NE(allLine, std::string::npos) << all.out << all.err;
  // The one line, each name followed by a space.
  const auto line = [](const std::string& out, size_t start) {
    return out.substr(start, out.find('\n', start) - start) + " ";
  };
  const std::string programList = line(program.out, programLine);
  const std::string allList = line(all.out, allLine);
  for (const char* package : {"qt6-base-dev ", "cmake ", "libjpeg62-turbo-dev ", "libudev-dev "}) {
    EXPECT_NE(programList.find(package), std::string::npos) << package;
    EXPECT_NE(allList.find(package), std::string::npos) << package;
  }
  for (const char* package : {"googletest ", "libgtest-dev ", "libbenchmark-dev ", "ffmpeg ",
                              "sox ", "arj ", "imagemagick ", "ghostscript "}) {
    EXPECT_EQ(programList.find(package), std::string::npos) << package;
    EXPECT_NE(allList.find(package), std::string::npos) << package;
  }
}

// Another install (unattended upgrades at boot, a package window) may hold
// the package manager's locks: deps.sh waits for them, says so in one line,
// and goes on. apt waits for the dpkg lock itself when asked to, saying so
// again every second or so (43 to 49 of its "Waiting for cache lock" lines
// were seen in one wait); the package lists' lock of "update" it does not
// wait for, so deps.sh tries "update" again while that lock is held, and
// gives up at once on any other failure. The holder is named as apt names
// it, the process that holds the lock file, or not at all: a process that
// only looks like a package manager (an "apt-get download" of a package
// into a folder holds no lock) is no holder.
TEST_F(ScriptRun, DepsWaitsForThePackageManagersLockSayingSoInOneLine) {
  const std::string listsLock =
      "echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 "
      "(unattended-upgr)' >&2; exit 100";
  const std::string unnamedLock =
      "echo 'E: Could not get lock /var/lib/apt/lists/lock - open (11: Resource temporarily "
      "unavailable)' >&2; exit 100";
  // apt's own wait for the dpkg lock, then the install: its progress lines,
  // some redrawn over one another at carriage returns.
  const std::string dpkgWait =
      "for s in $(seq 1 45); do echo \"Waiting for cache lock: Could not get lock "
      "/var/lib/dpkg/lock-frontend. It is held by process 4343 (apt-get)... ${s}s\"; done; "
      "printf 'Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is "
      "held by process 4343 (apt-get)... 46s\\rWaiting for cache lock: Could not get lock "
      "/var/lib/dpkg/lock-frontend. It is held by process 4343 (apt-get)... 47s\\n' >&2; "
      "echo 'Setting up cmake (3.25.1-1) ...'";
  // apt's first wait line on both of its streams at the same moment: each
  // stream has its own filter, and only one of them may tell of the wait.
  // The two filters meet in a few of every hundred runs, so this case runs
  // often enough that a marker both can make is caught.
  const std::string bothStreams =
      "w='Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held "
      "by process 4545 (packagekitd)... 1s'; echo \"$w\" & echo \"$w\" >&2; wait; "
      "echo 'Setting up cmake (3.25.1-1) ...'";
  const struct {
    const char* what;
    std::string firstUpdate;  // the first "apt-get update"; later ones succeed
    std::string install;      // "apt-get install"
    int status;
    const char* waitsFor;     // in the one line that tells of the wait; null: none
    const char* alsoShown;    // apt's own output that stays; null: none
    int runs = 1;
  } cases[] = {
      {"unattended upgrades hold the lists' lock", listsLock, "exit 0", 0,
       "unattended-upgr (process 4242)", nullptr},
      {"a holder that apt could not name", unnamedLock, "exit 0", 0,
       "the holder of /var/lib/apt/lists/lock", nullptr},
      {"apt waits for the dpkg lock itself", "exit 0", dpkgWait, 0, "apt-get (process 4343)",
       "Setting up cmake (3.25.1-1) ...\n"},
      {"no lock: a failure of another kind", "echo 'E: network unreachable' >&2; exit 100",
       "exit 0", 100, nullptr, "E: network unreachable\n"},
      {"no lock held", "exit 0", "echo 'Setting up cmake (3.25.1-1) ...'", 0, nullptr,
       "Setting up cmake (3.25.1-1) ...\n"},
      {"apt tells of the wait on both streams at once", "exit 0", bothStreams, 0,
       "packagekitd (process 4545)", "Setting up cmake (3.25.1-1) ...\n", 60},
  };
  // A process named like a package manager that holds no lock, running
  // meanwhile; and no stand-in for pgrep (the machine's warns of a pattern of
  // many names longer than 15 characters where nothing matches).
  const fs::path download = dir_ / "download" / "apt-get";
  fs::create_directories(download.parent_path());
  fs::copy_file("/bin/sleep", download);
  struct Running {
    pid_t pid;
    ~Running() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } unrelated{::fork()};
  if (unrelated.pid == 0) {
    ::execl(download.c_str(), "apt-get", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(unrelated.pid, 0);
  for (const auto& c : cases) for (int run = 0; run < c.runs; ++run) {
    SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(run + 1));
    std::error_code ec;
    fs::remove(dir_ / "calls", ec);
    fs::remove(dir_ / "updated", ec);
    StandIn("sudo", "exec \"$@\"");
    const std::string updated = (dir_ / "updated").string();
    StandIn("apt-get", "case \" $* \" in *' update '*) if [ -e '" + updated +
                           "' ]; then exit 0; fi;"
                           " touch '" +
                           updated + "'; " + c.firstUpdate + ";; *' install '*) " + c.install +
                           ";; esac");
    const Result result = Run("deps.sh", "", "--program");
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    const std::string told = result.out + result.err;
    std::vector<std::string> waits;
    std::istringstream lines(told);
    for (std::string line; std::getline(lines, line);)
      if (line.find("Waiting") != std::string::npos) waits.push_back(line);
    EXPECT_EQ(told.find("pgrep"), std::string::npos) << told;
    if (c.alsoShown != nullptr) EXPECT_NE(told.find(c.alsoShown), std::string::npos) << told;
    if (c.waitsFor == nullptr) {
      EXPECT_TRUE(waits.empty()) << told;
      continue;
    }
    ASSERT_EQ(waits.size(), 1u) << told;
    EXPECT_NE(waits[0].find(c.waitsFor), std::string::npos) << waits[0];
    EXPECT_EQ(waits[0].find("cache lock"), std::string::npos) << waits[0];
    // Both calls ask apt to wait for the dpkg lock as well.
    const std::string calls = Text("calls");
    std::istringstream called(calls);
    int updates = 0, installs = 0;
    for (std::string line; std::getline(called, line);) {
      if (line.rfind("apt-get ", 0) != 0) continue;
      EXPECT_NE(line.find(" -o DPkg::Lock::Timeout="), std::string::npos) << line;
      updates += line.find(" update") != std::string::npos ? 1 : 0;
      installs += line.find(" install ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(updates, c.firstUpdate == "exit 0" ? 1 : 2) << calls;
    EXPECT_EQ(installs, 1) << calls;
  }
}

}  // namespace
