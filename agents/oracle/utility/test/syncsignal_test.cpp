// catprune SYNCdb as a process of its own on a pseudo-terminal, ended by a
// signal while the server hangs, while its SQL client reads a catalog or at
// the pick list: the
// catalog password is never in a file, the run's private directory is not
// left, and a run a signal ends says nothing more.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "oracle/common/test/depotsession.h"
#include "common/test/ptychild.h"
#include "oracle/utility/test/utiltest.h"
#include "oracle/unx/vexopswd.h"

namespace {

class SyncSignal : public agenttest::DepotSession {
 protected:
  std::string bin, tmp, mark;

  std::string extraOptions() override {
    return "VEXO_PSWDPATH " + dir + "/pw\nDPAI_ORC_DIR " + VEXO_INSTALL_DIR +
           "\nDPAI_ORC_CONFIG " + dptOpt + "\n";
  }

  void SetUp() override {
    DepotSession::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(dir + "/pw");
    char pw[VEXO_PSWD_SIZE] = "secret1";
    ASSERT_EQ(psvexoUpdatePswd(pw, &ctx), 0);
    bin = dir + "/bin";
    tmp = dir + "/tmp";
    mark = dir + "/client-running";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(tmp);
    // A client that checks that its script holds the password and writes
    // to its standard output, then waits to be ended. The marker is
    // written by the process that waits, once it runs with the signal
    // dispositions it is ended by (bash itself ignores some until it
    // has exec'd).
    client("case \"$script\" in *TopSecret''Pw*) ;; *) exit 3;; esac\n"
           "echo CLIENT-OUTPUT\n"
           "exec perl -e 'open(my $f, \">\", $ARGV[0]) or die; close $f; sleep 600' '" +
           mark + "'\n");
  }

  // The SQL client stand-in: body runs with $script holding the script read
  // from standard input. bash keeps the signal mask it was started with, as
  // a real client does (dash would clear it and hide a client started with
  // the signals still held).
  void client(const std::string& body) {
    agenttest::writeFile(bin + "/sqlplus", "#!/bin/bash\nscript=$(cat)\n" + body);
    chmod((bin + "/sqlplus").c_str(), 0755);
  }

  std::vector<std::string> environment() {
    std::map<std::string, std::string> env = {
        {"PATH", bin + ":" + getenv("PATH")},
        {"TMPDIR", tmp},
        {"LD_LIBRARY_PATH", std::string(DEPOT_LIB_PATH) + ":" + MMLINK_DIR},
        {"LANG", "C"}, {"LC_ALL", ""}, {"TERM", "dumb"}};
    return utiltest::environment(env);
  }

  std::unique_ptr<PtyChild> start() {
    std::vector<std::string> env = environment();
    std::string cwd = dir;
    fflush(nullptr);
    return std::make_unique<PtyChild>(24, 200, [env, cwd] {
      std::vector<std::string> w = {CATPRUNE_PATH, "SYNCdb"}, e = env;
      std::vector<char*> argv, envp;
      for (auto& s : w) argv.push_back(s.data());
      argv.push_back(nullptr);
      for (auto& s : e) envp.push_back(s.data());
      envp.push_back(nullptr);
      struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    });
  }

  // Answers the dialogue: one catalog, the default dates.
  void answer(PtyChild& child) {
    ASSERT_TRUE(child.waitFor("User id for recovery catalog 1:")) << child.output();
    child.send("rman\n");
    ASSERT_TRUE(child.waitFor("Password for recovery catalog 1:")) << child.output();
    ASSERT_TRUE(child.waitEchoOff());
    child.send("TopSecretPw\n");
    ASSERT_TRUE(child.waitFor("Connect string for recovery catalog 1")) << child.output();
    child.send("catdb\n");
    ASSERT_TRUE(child.waitFor("From date [")) << child.output();
    child.send("\n");
    ASSERT_TRUE(child.waitFor("To date [")) << child.output();
    child.send("\n");
  }

  // Waits (at most 30 s) until done() holds.
  static bool waitFor(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // The paths left in the run's temporary directory, one a line.
  std::string leftInTmp() {
    // The run removes its files meanwhile: errors end the listing.
    std::string left;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(tmp, ec), end; !ec && it != end;
         it.increment(ec))
      left += it->path().string() + "\n";
    return left;
  }
};

// Each signal by which a terminal or a kill ends the run, sent while the
// client waits, to the run's process group (the terminal's way) or to
// catprune alone (a kill): the client gets it at once, catprune ends by it
// once the private directory is gone, and prints nothing more (no 2533).
TEST_F(SyncSignal, SignalWhileTheClientRunsEndsBothAndLeavesNothing) {
  for (bool group : {true, false}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (group ? " to the group" : " to catprune"));
      std::filesystem::remove(mark);
      std::filesystem::remove_all(tmp);
      std::filesystem::create_directories(tmp);
      auto child = start();
      ASSERT_NO_FATAL_FAILURE(answer(*child));
      ASSERT_TRUE(waitFor([&] { return access(mark.c_str(), F_OK) == 0; })) << child->output();

      ASSERT_EQ(kill(group ? -child->pid() : child->pid(), sig), 0);
      // The client must end by the signal too, or the run would wait for it
      // with its files in place.
      bool cleaned = waitFor([&] { return leftInTmp().empty(); });
      EXPECT_TRUE(cleaned) << leftInTmp();
      if (!cleaned) kill(-child->pid(), SIGKILL);
      int st = child->finish();
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st << "\n" << child->output();
      EXPECT_EQ(leftInTmp(), "");
      EXPECT_EQ(child->output().find("BKA2533E"), std::string::npos) << child->output();
      EXPECT_EQ(child->output().find("CLIENT-OUTPUT"), std::string::npos) << child->output();
    }
  }
}

// catprune killed outright (kill -9, a crash) while its client runs can
// clean nothing up: the catalog password must never have been in a file.
TEST_F(SyncSignal, KilledRunLeavesNoPasswordOnDisk) {
  client("case \"$script\" in *TopSecret''Pw*) ;; *) exit 3;; esac\nkill -9 $PPID\nexit 1\n");
  auto child = start();
  ASSERT_NO_FATAL_FAILURE(answer(*child));
  int st = child->finish();
  ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st << "\n" << child->output();
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(agenttest::readFile(e.path().string()).find("TopSecretPw"), std::string::npos)
        << e.path();
  }
}

// Once the catalogs are read the run needs no file of its own (without the
// detail trace): a signal at the pick list leaves no private directory.
TEST_F(SyncSignal, SignalAtThePickListLeavesNoDirectory) {
  // A client that spools no handle and succeeds.
  client("spool=$(printf '%s\\n' \"$script\" | sed -n 's/^spool //p' | head -1)\n"
         ": > \"$spool\"\n");
  ASSERT_EQ(adm("seed-fs NODE1 /vedivuz ORACLE"), 0);
  ASSERT_EQ(adm("seed-obj NODE1 /vedivuz / '/orphan' insdate=2020-01-01"), 0);
  auto child = start();
  ASSERT_NO_FATAL_FAILURE(answer(*child));
  ASSERT_TRUE(child->waitFor("Choice:")) << child->output();
  EXPECT_EQ(leftInTmp(), "");
  ASSERT_EQ(kill(-child->pid(), SIGINT), 0);
  int st = child->finish();
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << st << "\n" << child->output();
  EXPECT_EQ(leftInTmp(), "");
}

// What a process waits in: the system call's number and its arguments, as
// /proc shows them ("running" while it runs).
std::vector<std::string> waitingIn(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
  std::vector<std::string> fields;
  for (std::string w; f >> w;) fields.push_back(w);
  return fields;
}

// A signal while the run waits on the server after the dialogue (here the
// stand-in's journal is a FIFO no one reads, so the server's answer to the
// time query hangs) ends the run at once, as Ctrl-C during the dialogue
// does, and no private directory is left: none is made before the server
// has answered, and from its making on the signals wait for its removal.
TEST_F(SyncSignal, SignalWhileTheServerHangsLeavesNoDirectory) {
  const std::string fifo = dir + "/journal-fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Read by catprune's log-on; the fixture's own session keeps its journal.
  agenttest::writeFile(dptOpt, "STOREDIR " + store + "\nNODENAME NODE1\nJOURNAL " + fifo + "\n");
  // While this reader is open the journal's lines go into the pipe; once
  // it is closed, the next call's journal line waits for a reader.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto child = start();
  ASSERT_TRUE(child->waitFor("User id for recovery catalog 1:")) << child->output();
  close(reader);
  ASSERT_NO_FATAL_FAILURE(answer(*child));
  const std::string journalFlags = [] {
    std::ostringstream hex;
    hex << "0x" << std::hex << (O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC);
    return hex.str();
  }();
  bool hangs = waitFor([&] {
    std::vector<std::string> w = waitingIn(child->pid());
    return w.size() > 3 && w[0] == std::to_string(SYS_openat) && w[3] == journalFlags;
  });
  if (!hangs) kill(-child->pid(), SIGKILL);
  ASSERT_TRUE(hangs) << "catprune never waited on the journal\n" << child->output();

  ASSERT_EQ(kill(-child->pid(), SIGINT), 0);
  int st = child->finish();
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << st << "\n" << child->output();
  EXPECT_EQ(leftInTmp(), "");
}

}  // namespace
