// Password file: layout and round trip through the stand-in's cipher, the
// choice of the directory, the writer's directory and failure roads, damaged
// and planted files on the read side, and what the written file may expose.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "oracle/common/test/agenttest.h"
#include "common/dpaapiobj.h"
#include "vexo_build_config.h"
#include "oracle/common/vexoglob.h"
#include "oracle/unx/vexopswd.h"

namespace {

using agenttest::readFile;
using agenttest::writeFile;

// The explicit length leaves out the terminating NUL, so text appended to the result lands at byte
// 39, where the first record's count digit belongs.
std::string header() { return std::string(vexoPswdHeader, VEXO_PSWD_HEADER_LEN); }

// Each test gets a context for node N1 and a password directory that does not exist yet: SetUp
// only names it, and the first update creates it through the writer. A test that plants a file
// before any update must make the directory itself.
class PswdFile : public agenttest::AgentTest {
 protected:
  std::unique_ptr<orcObj_t> ctx{new orcObj_t()};
  // Owned by the fixture; gDpaApiObjP only borrows it. It stays null until SetUp creates it, so
  // TearDown can tell whether there is anything to release.
  DDpaApiDL* api = nullptr;
  std::string pwdir, file;

  void SetUp() override {
    AgentTest::SetUp();
    optionFile("DPAI_LOG " + dir + "\n");
    api = new DDpaApiDL();
    // A failure here skips the test body but not TearDown, which then releases the object although
    // the global was never set.
    ASSERT_EQ(api->Setup(), 0) << "the stand-in library is not on LD_LIBRARY_PATH";
    gDpaApiObjP = api;
    pwdir = dir + "/pw";
    file = pwdir + "/VEXO.N1";
    set(OPT_VEXO_NODE, "N1");
    set(OPT_VEXO_PSWDPATH, pwdir);
  }
  void TearDown() override {
    // The global is cleared before the object is deleted, so it never points at freed memory.
    gDpaApiObjP = nullptr;
    if (api != nullptr) {
      api->Cleanup();
      delete api;
    }
    AgentTest::TearDown();
  }
  void set(int pos, const std::string& v) {
    snprintf(ctx->optValue[pos], sizeof ctx->optValue[pos], "%s", v.c_str());
  }
  short update(const std::string& pw) {
    // One byte more than the longest password and its NUL: a password of 65 characters arrives
    // whole and meets the writer's own length check instead of being cut to a valid one here.
    char buf[VEXO_PSWD_MAX + 2] = {};
    snprintf(buf, sizeof buf, "%s", pw.c_str());
    return psvexoUpdatePswd(buf, ctx.get());
  }
  // Reads back; the buffer is filled with 'Z' first so that what a failing
  // read leaves in it shows.
  short read(std::string* pw) {
    char buf[VEXO_PSWD_SIZE];
    memset(buf, 'Z', sizeof buf);
    short rc = psvexoReadPswd(buf, ctx.get());
    if (rc != 0) {
      // The reader clears all VEXO_PSWD_SIZE bytes on entry and again when it finds damage, so a
      // single 'Z' or deciphered byte left over counts as a failure.
      for (char c : buf) EXPECT_EQ(c, '\0') << "a failed read leaves password bytes behind";
    }
    *pw = std::string(buf, strnlen(buf, sizeof buf));
    return rc;
  }
  // Gives the block the writer should produce for one record: the characters padded with zero
  // bytes to 8, under the key of the node now set in ctx. chars may hold at most 8 characters,
  // since the copy into the block is not bounded.
  std::string encipher(const std::string& chars) {
    unsigned key[2] = {0, 0};
    psvexoSetKey(key, ctx.get());
    char in[8] = {}, out[8] = {};
    memcpy(in, chars.data(), chars.size());
    api->ddpaEncryptEx(DpaApiStatusObjP, key, in, out);
    return std::string(out, 8);
  }
  std::string errorLog() { return readFile(dir + "/vexoerror.log"); }
  // Names in the password directory.
  std::vector<std::string> entries() {
    std::vector<std::string> v;
    // The iterator gives names in no fixed order and throws if the directory is missing, so tests
    // compare the whole list only where one name is expected and otherwise count.
    for (auto& e : std::filesystem::directory_iterator(pwdir)) v.push_back(e.path().filename());
    return v;
  }
};

// Runs f in a child process as uid/gid 65534; its exit code.
template <typename F>
int asNobody(F f) {
  pid_t pid = fork();
  if (pid == 0) {
    // Groups go first and the user id last: once the user id is dropped, the process may no longer
    // change its groups. Code 250 keeps a failed switch apart from the 0 or 1 that the callers'
    // functions return.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(250);
    // Leaves without running the test program's exit handlers. A failed EXPECT in the child would
    // not reach the parent, so f must put its verdict in the return value.
    _exit(f() & 0xff);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(PswdFile, LayoutAndRoundTrip) {
  struct Case {
    size_t len;
    // 39 header bytes plus 9 for each started block of 8 characters: 9 characters need two
    // records, 39 + 18 = 57, and 64 need eight, 39 + 72 = 111. An empty password is the header
    // alone.
    size_t size;
  } cases[] = {{0, 39}, {1, 48}, {8, 48}, {9, 57}, {16, 57}, {64, 111}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    std::string pw;
    // Printable characters from '!' to 'z' that do not repeat within 64 positions, because 7 and
    // 90 share no factor; swapped or repeated blocks would therefore show.
    for (size_t i = 0; i < c.len; i++) pw += (char)('!' + (i * 7) % 90);
    ASSERT_EQ(update(pw), 0);
    std::string bytes = readFile(file);
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes.substr(0, 39), "Agent for Oracle Backup - Password file");
    for (size_t k = 0; 39 + 9 * k < bytes.size(); k++) {
      // The last piece may be shorter: for 9 characters, record 1 holds one character and its
      // count digit is '1'.
      std::string chars = pw.substr(8 * k, 8);
      EXPECT_EQ(bytes[39 + 9 * k], (char)('0' + chars.size())) << "record " << k;
      EXPECT_EQ(bytes.substr(40 + 9 * k, 8), encipher(chars)) << "record " << k;
    }
    std::string back;
    EXPECT_EQ(read(&back), 0);
    EXPECT_EQ(back, pw);
  }
  // Only the password file is left in the directory.
  EXPECT_EQ(entries(), std::vector<std::string>{"VEXO.N1"});
}

TEST_F(PswdFile, PasswordLongerThan64IsRefused) {
  ASSERT_EQ(update("old"), 0);
  // The length is checked before the directory is touched, so the old file is neither replaced nor
  // removed.
  EXPECT_EQ(update(std::string(65, 'p')), VEXO_RC_PSWD_FILE);
  std::string back;
  EXPECT_EQ(read(&back), 0);
  EXPECT_EQ(back, "old");
}

TEST_F(PswdFile, DirectoryAndFileName) {
  std::string install = VEXO_INSTALL_DIR;
  std::string longNode(65, 'n');
  // The order of choice is password path, then the DPAI_ORC_DIR option, then the install
  // directory. The directory comes back as given, with or without its trailing slash; only the
  // path gets a separator where one is lacking. An empty node is accepted, and a refused one
  // leaves both strings empty. Nothing is created on disk. The node pointers are borrowed, so
  // longNode must outlive the array.
  struct Case {
    const char* pswdpath;
    const char* orcdir;
    const char* node;
    short rc;
    std::string dir, path;
  } cases[] = {
      {"/d/", "/e", "N1", 0, "/d/", "/d/VEXO.N1"},
      {"/d", "/e", "N1", 0, "/d", "/d/VEXO.N1"},
      {"", "/e", "N1", 0, "/e", "/e/VEXO.N1"},
      {"", "", "N1", 0, install, install + "/VEXO.N1"},
      {"/d", "", "", 0, "/d", "/d/VEXO."},
      {"/d", "", "../x", -1, "", ""},
      {"/d", "", longNode.c_str(), -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pswdpath) + "|" + c.orcdir + "|" + c.node);
    set(OPT_VEXO_PSWDPATH, c.pswdpath);
    set(OPT_DPAI_ORC_DIR, c.orcdir);
    set(OPT_VEXO_NODE, c.node);
    char d[VEXO_PSWD_DIR_SIZE], p[VEXO_PSWD_PATH_SIZE];
    EXPECT_EQ(psvexoGetFileName(d, p, ctx.get()), c.rc);
    EXPECT_EQ(std::string(d), c.dir);
    EXPECT_EQ(std::string(p), c.path);
  }
}

TEST_F(PswdFile, NodeWithSlashNamesNoFile) {
  mkdir(pwdir.c_str(), 0750);
  // With this directory in place, VEXO.a/b would be a usable path, so the refusals below come from
  // the slash in the node and not from a missing directory.
  mkdir((pwdir + "/VEXO.a").c_str(), 0750);
  set(OPT_VEXO_NODE, "a/b");
  EXPECT_EQ(update("secret"), VEXO_RC_PSWD_FILE);
  EXPECT_FALSE(std::filesystem::exists(pwdir + "/VEXO.a/b"));
  // A header without records is a valid file with an empty password; a reader that followed the
  // slash would return 0 here.
  writeFile(pwdir + "/VEXO.a/b", header());
  std::string back;
  EXPECT_EQ(read(&back), VEXO_RC_NO_PASS_FILE);
}

TEST_F(PswdFile, MissingDirectoryIsCreatedWithTheGroupOfItsParent) {
  std::string parent = dir + "/parent";
  ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
  if (geteuid() == 0) {
    // Gives the parent a group other than root's usual one, so that a directory merely left with
    // the creating process's group would fail the check below.
    ASSERT_EQ(chown(parent.c_str(), 0, 65534), 0);
  }
  struct stat pst;
  ASSERT_EQ(stat(parent.c_str(), &pst), 0);
  set(OPT_VEXO_PSWDPATH, parent + "/pw//");
  ASSERT_EQ(update("secret"), 0);
  struct stat st;
  ASSERT_EQ(lstat((parent + "/pw").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mode is set by an explicit fchmod after the mkdir, so the umask of the test run does not
  // matter.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_gid, pst.st_gid);
  EXPECT_TRUE(std::filesystem::is_regular_file(parent + "/pw/VEXO.N1"));
}

TEST_F(PswdFile, DirectoryThatCannotBeUsed) {
  // The parent is missing: only the last component is created.
  set(OPT_VEXO_PSWDPATH, dir + "/missing/pw");
  EXPECT_EQ(update("secret"), VEXO_RC_PSWD_MKDIR);
  EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
  // The directory is a regular file.
  writeFile(dir + "/plain", "x");
  set(OPT_VEXO_PSWDPATH, dir + "/plain");
  // Opening a regular file as a directory fails with an error other than ENOENT, so the writer
  // reports the directory and does not try to create it.
  EXPECT_EQ(update("secret"), VEXO_RC_PSWD_DIR);
  // A directory this user may not open.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  std::string locked = dir + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
  // Lets the other user pass through dir, so that the refusal comes from the locked directory and
  // not from this one.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  set(OPT_VEXO_PSWDPATH, locked + "/inner");
  EXPECT_EQ(asNobody([&] { return update("secret") == VEXO_RC_PSWD_DIR ? 0 : 1; }), 0);
}

TEST_F(PswdFile, WrittenFileHasTheDirectorysOwnerAndNoWorldAccess) {
  ASSERT_EQ(mkdir(pwdir.c_str(), 0750), 0);
  if (geteuid() == 0) {
    // As root, a new file would belong to root; another owner on the directory shows that the
    // writer really hands the file over.
    ASSERT_EQ(chown(pwdir.c_str(), 65534, 65534), 0);
  }
  // An old file with wider rights is replaced, not reused.
  writeFile(file, header());
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(update("secret"), 0);
  struct stat dst, st;
  ASSERT_EQ(stat(pwdir.c_str(), &dst), 0);
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, dst.st_uid);
  EXPECT_EQ(st.st_gid, dst.st_gid);
  // Reading leaves a tightened mode as it is.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  std::string back;
  EXPECT_EQ(read(&back), 0);
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(PswdFile, LinkAtTheFilePath) {
  // The link points at a well-formed password file of the same node.
  ASSERT_EQ(update("decoy-pw"), 0);
  std::string decoy = dir + "/decoy";
  ASSERT_EQ(rename(file.c_str(), decoy.c_str()), 0);
  // Differs from the 0640 the writer sets, so a mode change made through the link would show.
  ASSERT_EQ(chmod(decoy.c_str(), 0600), 0);
  std::string decoyBytes = readFile(decoy);
  ASSERT_EQ(symlink(decoy.c_str(), file.c_str()), 0);
  // The reader refuses the link, and does not touch what it points at.
  std::string back;
  // The decoy deciphers under this node's key, so following the link would return 0 and its
  // password; only refusing the link gives this code.
  EXPECT_EQ(read(&back), VEXO_RC_NO_PASS_FILE);
  struct stat st;
  ASSERT_EQ(stat(decoy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The writer replaces the link itself.
  ASSERT_EQ(update("secret"), 0);
  // The rename replaces the directory entry, which is the link, and leaves its target alone.
  EXPECT_EQ(readFile(decoy), decoyBytes);
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read(&back), 0);
  EXPECT_EQ(back, "secret");
}

TEST_F(PswdFile, UnreadableFileIsReported) {
  ASSERT_EQ(startMessages(), 0);
  std::string back;
  // Missing: the directory is not even there.
  EXPECT_EQ(read(&back), VEXO_RC_NO_PASS_FILE);
  EXPECT_NE(std::string(ctx->errorText).find("BKA2519E"), std::string::npos) << ctx->errorText;
  EXPECT_NE(std::string(ctx->errorText).find("password file could not be read"), std::string::npos);
  auto lines = agenttest::ownLines(dir + "/vexoerror.log");
  // Counted after exactly one failed read; the failures further down go through the same error
  // call.
  ASSERT_EQ(lines.size(), 1u) << errorLog();
  EXPECT_NE(lines[0].find("BKA2519E"), std::string::npos);
  // A directory at the file's path.
  ASSERT_EQ(mkdir(pwdir.c_str(), 0750), 0);
  ASSERT_EQ(mkdir(file.c_str(), 0750), 0);
  EXPECT_EQ(read(&back), VEXO_RC_NO_PASS_FILE);
  // A FIFO nobody writes to: refused at once, never waited on.
  ASSERT_EQ(rmdir(file.c_str()), 0);
  // A plain blocking open for reading would wait here for a writer and hang the test.
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(read(&back), VEXO_RC_NO_PASS_FILE);
  ASSERT_EQ(unlink(file.c_str()), 0);
  if (geteuid() != 0) return;
  // A file this user may not read.
  ASSERT_EQ(update("secret"), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(pwdir.c_str(), 0755), 0);
  // Both directories are open to others by now, so only the file's own mode keeps the child out.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(asNobody([&] {
              char buf[VEXO_PSWD_SIZE];
              return psvexoReadPswd(buf, ctx.get()) == VEXO_RC_NO_PASS_FILE ? 0 : 1;
            }),
            0);
}

TEST_F(PswdFile, HeaderTextIsNotCompared) {
  ASSERT_EQ(update("ninechars"), 0);
  std::string bytes = readFile(file);
  // 38 newlines and a NUL make 39 bytes again, so the two records of the nine characters keep
  // their offsets.
  writeFile(file, std::string(38, '\n') + '\0' + bytes.substr(39));
  std::string back;
  EXPECT_EQ(read(&back), 0);
  EXPECT_EQ(back, "ninechars");
}

TEST_F(PswdFile, DamagedFilesAreUnreadable) {
  ASSERT_EQ(update("abcdefgh"), 0);
  std::string full = readFile(file);   // header and one full record
  std::string rec = full.substr(39, 9);
  std::string nine;
  for (int i = 0; i < 9; i++) nine += rec;   // 72 characters
  // Counts 0 and 9 lie just outside the accepted 1 to 8, and 0xff fails whether char is signed or
  // not. In the case of a full record and a cut one, 8 characters are already deciphered when the
  // damage shows, so read() also proves that they are wiped. Nine full records pass the limit of
  // 64 at the ninth.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"header cut short", header().substr(0, 20)},
      {"count 0", header() + "0" + rec.substr(1)},
      {"count 9", header() + "9" + rec.substr(1)},
      {"count not a digit", header() + "\xff" + rec.substr(1)},
      {"record of 5 bytes", header() + rec.substr(0, 5)},
      {"a full record, then a cut one", full + rec.substr(0, 8)},
      {"72 characters", header() + nine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(file, c.bytes);
    std::string back;
    EXPECT_EQ(read(&back), VEXO_RC_NO_PASS_FILE);
  }
  // Short records before the last are taken as they come, up to 64 characters.
  std::string eights;
  // Eight records of one character each: the reader joins them by their counts and does not
  // require a full block before the last.
  for (int i = 0; i < 8; i++) {
    eights += '1';
    eights += encipher("x");
  }
  writeFile(file, header() + eights);
  std::string back;
  EXPECT_EQ(read(&back), 0);
  EXPECT_EQ(back, "xxxxxxxx");
}

TEST_F(PswdFile, FailedWriteKeepsTheOldFile) {
  ASSERT_EQ(update("old-password"), 0);
  std::string before = readFile(file);
  pid_t pid = fork();
  if (pid == 0) {
    // The default action of this signal would kill the child at the limit; ignored, it lets the
    // write fail with an error that the writer can handle.
    signal(SIGXFSZ, SIG_IGN);
    // 50 bytes hold the header and the first record, 39 + 9 = 48, but not the second, which ends
    // at 57, so the write breaks off in the middle of a record. The limit is set in the child to
    // leave the parent's own writes alone.
    struct rlimit lim = {50, 50};
    setrlimit(RLIMIT_FSIZE, &lim);
    _exit(update("sixteen-chars-pw") == VEXO_RC_PSWD_FILE ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(entries(), std::vector<std::string>{"VEXO.N1"}) << "a temporary file was left";
}

// The change in two steps: the new file is whole and synced beside the old
// one, which stays in force until the rename; a discarded one leaves
// nothing; the temporary files an earlier run left are removed first, and
// only those.
TEST_F(PswdFile, PreparedFileWaitsBesideTheOldOne) {
  ASSERT_EQ(update("old-password"), 0);
  writeFile(pwdir + "/.VEXO.N1.Ab12Cd", "left by a killed run");
  // After the name VEXO.N1 the cleanup expects a dot, and here it meets the '0' of N10; the next
  // name has seven characters at its end instead of six. Both must survive.
  writeFile(pwdir + "/.VEXO.N10.Ab12Cd", "another node's");
  writeFile(pwdir + "/.VEXO.N1.longer1", "no name of ours");
  char pw[VEXO_PSWD_SIZE] = "new-password";
  vexoPswdPending pending;
  // From here until the commit or discard, pending holds the directory's lock; an update in
  // between would open the directory anew and wait for that lock forever.
  ASSERT_EQ(psvexoPreparePswd(pw, ctx.get(), &pending), 0);
  std::vector<std::string> names = entries(), made;
  for (const std::string& n : names)
    if (n != ".VEXO.N1.longer1" && n != ".VEXO.N10.Ab12Cd" && n != "VEXO.N1") made.push_back(n);
  // The password file, the two foreign names and the new temporary file.
  ASSERT_EQ(names.size(), 4u);
  ASSERT_EQ(made.size(), 1u) << "the stale file is gone, the new one is there";
  EXPECT_NE(made[0], ".VEXO.N1.Ab12Cd");
  std::string tmp = pwdir + "/" + made[0];
  EXPECT_EQ(std::string(pending.tmp), tmp);
  struct stat st;
  ASSERT_EQ(stat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::string back;
  EXPECT_EQ(read(&back), 0);
  EXPECT_EQ(back, "old-password") << "the old file stays in force until the server said yes";
  unsigned key[2];
  psvexoSetKey(key, ctx.get());
  char got[VEXO_PSWD_SIZE];
  // Read by its own path and before the commit, which shows that the records are complete while
  // the old file is still the one in use.
  ASSERT_EQ(psvexoReadPswdFromFile(tmp.data(), got, key), 0);
  EXPECT_STREQ(got, "new-password");

  ASSERT_EQ(psvexoCommitPswdFile(&pending), 0);
  EXPECT_EQ(read(&back), 0);
  EXPECT_EQ(back, "new-password");
  // The rename turned the temporary file into VEXO.N1, so one name fewer is left.
  EXPECT_EQ(entries().size(), 3u);

  ASSERT_EQ(psvexoPreparePswd(pw, ctx.get(), &pending), 0);
  psvexoDiscardPswdFile(&pending);
  EXPECT_EQ(entries().size(), 3u) << "a discarded file is removed";
  // The discard emptied the temporary name and closed the directory, and a commit without them is
  // refused before any rename.
  EXPECT_EQ(psvexoCommitPswdFile(&pending), VEXO_RC_PSWD_FILE) << "nothing is pending any more";
  EXPECT_EQ(read(&back), 0);
  EXPECT_EQ(back, "new-password");
}

TEST_F(PswdFile, NoStorageApiNoPassword) {
  ASSERT_EQ(update("secret"), 0);
  // Reader and writer both check this global before they touch the file, so the stored password
  // survives and can be read once the object is back.
  gDpaApiObjP = nullptr;
  std::string back;
  EXPECT_EQ(read(&back), VEXO_RC_NO_PASS_FILE);
  EXPECT_EQ(update("other"), VEXO_RC_PSWD_FILE);
  gDpaApiObjP = api;
  EXPECT_EQ(read(&back), 0);
  EXPECT_EQ(back, "secret");
}

}  // namespace
