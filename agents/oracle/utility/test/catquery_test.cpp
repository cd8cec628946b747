// The recovery-catalog query run for real against the sqlplus stand-in
// (first in PATH): the script it hands the client on a pipe, the client's
// status, the spool reader and its error-block check, the private
// directory, the tree callbacks and the default dates.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "agenttest.h"
#include "agttrace.h"
#include "sqlcat_fixture.h"
#include "vexocatquery.h"

namespace {

std::string gOut;  // what the message system printed
// A null text adds nothing: appending a null char pointer to a std::string is undefined behaviour.
void capture(char* text) { gOut += text ? text : ""; }

// Compared with rfind(kFailed, 0), which matches at position 0 only, so any output ahead of the
// message makes a test fail.
const char kFailed[] = "\nBKA2533E";  // 131 then 2533

class CatQuery : public agenttest::AgentTest {
 protected:
  // The base class goes first because the steps after it use dir. gOut is cleared once messages
  // have started, so a test sees only its own output.
  void SetUp() override {
    AgentTest::SetUp();
    ASSERT_EQ(startMessages(VEXO_INSTALL_DIR, capture), 0);
    optionFile("DPAI_LOG " + dir + "\n");
    gOut.clear();
    setenv("SQLPLUS_STANDIN_DIR", dir.c_str(), 1);
    // One piece is dated exactly at the from date that query() passes and the other falls on the
    // to day, after midnight.
    ASSERT_TRUE(sqltest::makeCatalog(SQLCATALOG_PATH, dir + "/catdb.db", {{"rman", "s3cret"}},
                                     {{"piece_b", "2011-11-05 10:00:00"},
                                      {"piece_a", "1990-01-01 00:00:00"}},
                                     dir));
    // piece_c is in this catalog alone, so finding it in a tree proves that an empty connect
    // string reached the default catalog.
    ASSERT_TRUE(sqltest::makeCatalog(SQLCATALOG_PATH, dir + "/_default.db", {{"rman", "s3cret"}},
                                     {{"piece_c", "2011-11-05 10:00:00"}}, dir));
    // This fills run and makes the directory. The spool is only a name at this point: no file
    // exists until a query or a test writes one.
    ASSERT_EQ(utMakeRunDir(run, sizeof run), 0);
    spool = std::string(run) + "/SQLO_1.out";
    ASSERT_EQ(mkdir((dir + "/log").c_str(), 0700), 0);
    setenv("SQLPLUS_STANDIN_LOG", (dir + "/log").c_str(), 1);
  }
  // The detail flag must be off before utRemoveRunDir, which keeps the directory while the flag is
  // set. The environment belongs to the whole process, so a variable left behind would change
  // later tests.
  void TearDown() override {
    TR_ORCLEVEL2 = false;
    TEST_SYNCDBNORMAN.set = 0;
    for (const char* v : {"SQLPLUS_STANDIN_DIR", "SQLPLUS_STANDIN_LOG", "SQLPLUS_STANDIN_EXIT",
                          "SQLPLUS_STANDIN_MODE"})
      unsetenv(v);
    // run may already be an empty string here, when a test has removed the directory itself.
    utRemoveRunDir(run);
    AgentTest::TearDown();
  }

  // The braces zero the whole struct first, and snprintf cuts a long value to its field and still
  // terminates it.
  objCatInfo_s catalog(const char* user, const char* pw, const char* connect) {
    objCatInfo_s c{};
    snprintf(c.catUser, sizeof c.catUser, "%s", user);
    snprintf(c.catPassword, sizeof c.catPassword, "%s", pw);
    snprintf(c.catConnect, sizeof c.catConnect, "%s", connect);
    return c;
  }
  // Taken by reference so that the caller sees catPassword cleared. A struct is therefore good for
  // one query, and the tests build a new one for each run.
  short query(objCatInfo_s& c) {
    // The year is two bytes, high byte first: 0x07 0xC6 is 7 * 256 + 198 = 1990, and 0x07 0xDB
    // below is 7 * 256 + 219 = 2011.
    nfDate from{{0x07, 0xC6}, 1, 1, 0, 0, 0};   // 1 January 1990
    nfDate to{{0x07, 0xDB}, 11, 5, 0, 0, 0};    // 5 November 2011
    return utQueryCatalog(&c, spool.data(), &from, &to);
  }
  std::string calls() { return agenttest::readFile(dir + "/log/calls.log"); }

  // Every handle in the tree, walking the leaves.
  static std::set<std::string> handles(dsBPlusTree* t) {
    std::set<std::string> all;
    // Goes down the first branches to the leftmost leaf, then follows the next links. Inner nodes
    // can be passed over because the left half of a split keeps the median that its parent copies.
    // An empty tree has a null root and gives an empty set.
    bNodeType_t* n = t->root;
    while (n && n->branch[0]) n = n->branch[0];
    for (; n; n = n->next)
      for (int i = 0; i < n->count; ++i) all.insert(static_cast<const char*>(n->key[i]->data));
    return all;
  }

  // Holds the directory's path, and becomes an empty string once utRemoveRunDir has really removed
  // it.
  char run[PATH_MAX];
  std::string spool;

  // The names in the run directory, sorted, one a line.
  std::string inRun() {
    // The iterator returns entries in no fixed order and leaves out only "." and "..", so the set
    // makes the text comparable and a stray file of any other name shows up.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(run))
      names.insert(e.path().filename().string());
    std::string all;
    for (const std::string& n : names) all += n + "\n";
    return all;
  }
};

// The script reaches the client on its standard input through a pipe (it
// holds the password: no file may), the client's output goes to a file that
// is removed once read, and nothing but the spool stays in the run
// directory.
TEST_F(CatQuery, ScriptGoesOnAPipeExactAndNoFileButTheSpoolExists) {
  // The order matters further down: the named catalog gives script-1.sql, the empty connect string
  // script-2.sql, and the spool left at the end is that of the second run.
  for (const char* connect : {"catdb", ""}) {
    objCatInfo_s c = catalog("rman", "s3cret", connect);
    ASSERT_EQ(query(c), 0) << gOut;
    EXPECT_EQ(std::string(c.catPassword), "") << "password cleared once the script is built";
    EXPECT_EQ(inRun(), "SQLO_1.out\n");
  }
  // Everything that follows the connect string. The spool path is the one part that varies between
  // test runs.
  const std::string fixed =
      "\nwhenever sqlerror exit failure\nwhenever oserror exit failure\nspool " + spool +
      "\nset term off \nset heading on\nset pagesize 0\nset linesize 1024\nset trimspool on\n"
      "set recsep off\nset sqlterminator on\n"
      "alter session set NLS_DATE_FORMAT='MM/DD/YYYY:hh24:mi:ss';\n"
      "select handle from rc_backup_piece;\nquit\nspool off";
  // Takes the varying path out of the length and adds 2 for the "/" and "@" that stand between
  // user, password and connect string.
  EXPECT_EQ(fixed.size() - spool.size() + strlen("/@"), 295u) << "fixed text";
  std::string first = agenttest::readFile(dir + "/log/script-1.sql");
  EXPECT_EQ(first, "rman/s3cret@catdb" + fixed);
  EXPECT_EQ(agenttest::readFile(dir + "/log/script-2.sql"), "rman/s3cret@" + fixed);
  EXPECT_EQ(first.find("1990"), std::string::npos) << "no date predicate";
  std::string log = calls();
  // " cwd=" comes straight after "-L", so a match also proves that the client got no further
  // argument, such as a user or password.
  const std::string call = "argv=sqlplus -L cwd=";
  const std::string streams = "mode=0000 dirmode=0000 stdin=pipe stdout=file copy=script-";
  ASSERT_NE(log.find(call), std::string::npos) << log;
  // Starts one character past the first match, so it can only succeed on a second call.
  EXPECT_NE(log.find(call, log.find(call) + 1), std::string::npos) << log;
  EXPECT_NE(log.find(streams + "1.sql\n"), std::string::npos) << log;
  EXPECT_NE(log.find(streams + "2.sql\n"), std::string::npos) << log;
  struct stat st;
  ASSERT_EQ(stat(run, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const char* tmp = getenv("TMPDIR");
  // An unset and an empty TMPDIR both stand for /tmp. rfind with position 0 tests that the path
  // starts with this text.
  EXPECT_EQ(std::string(run).rfind(std::string(tmp && *tmp ? tmp : "/tmp") + "/catprune.", 0), 0u);

  // The second run spooled the default catalog; the spool is removed once read.
  dsBPlusTree* tree = new dsBPlusTree(utFreeTree);
  EXPECT_EQ(utLoadBTree(spool.data(), &tree), 0);
  EXPECT_EQ(handles(tree), (std::set<std::string>{"piece_c"}));
  EXPECT_NE(access(spool.c_str(), F_OK), 0);
  delete tree;
  EXPECT_EQ(gOut, "");
}

// A failed client run is 2533, followed by the client's own error lines
// (control characters shown as "?"): a log-on error comes before any spool,
// so only the client's output holds it. That output never holds the
// password, which the client does not echo.
TEST_F(CatQuery, ClientFailuresAre2533WithTheClientsErrorLines) {
  // A client that mixes rows with error lines on both output streams. It reads its input to the
  // end first, so the writer can finish sending the script before the client exits.
  const std::string fake = dir + "/fakebin";
  ASSERT_EQ(mkdir(fake.c_str(), 0700), 0);
  agenttest::writeFile(fake + "/sqlplus",
                       "#!/bin/sh\ncat >/dev/null\n"
                       "printf 'row_1\\nERROR:\\nORA-12345: x\\033[2Jy\\n\\n\\nrow_2\\n'\n"
                       "printf 'TNS-12541: TNS:no listener\\t!\\n' >&2\nexit 1\n");
  ASSERT_EQ(chmod((fake + "/sqlplus").c_str(), 0755), 0);
  const std::string logonFailed = "SP2-0751: Unable to connect to Oracle. Exiting SQL*Plus\n";
  struct Case {
    const char* name;
    const char* pw;
    const char* connect;
    std::vector<std::pair<std::string, std::string>> env;
    std::string shown;   // the client's lines after 2533
  } cases[] = {
      {"forced status", "s3cret", "catdb", {{"SQLPLUS_STANDIN_EXIT", "1"}}, ""},
      {"wrong password", "Wr0ngPw", "catdb", {},
       "ERROR:\nORA-01017: invalid username/password; logon denied\n" + logonFailed},
      {"unknown connect string", "s3cret", "nosuchdb", {},
       "ERROR:\nORA-12154: TNS:could not resolve the connect identifier specified\n" +
           logonFailed},
      {"SQL error", "s3cret", "catdb", {{"SQLPLUS_STANDIN_MODE", "sqlerror"}},
       "ERROR at line 1:\nORA-00942: table or view does not exist\n"},
      {"no sqlplus on PATH", "s3cret", "catdb", {{"PATH", "/nonexistent"}}, ""},
      {"control characters, standard error", "s3cret", "catdb", {{"PATH", fake}},
       "ERROR:\nORA-12345: x?[2Jy\nTNS-12541: TNS:no listener?!\n"},
  };
  // A copy, because the setenv calls below may invalidate the pointer that getenv returns.
  std::string path = getenv("PATH");
  TR_ORCLEVEL2 = true;   // keeps the client's output for a look
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const auto& e : k.env) setenv(e.first.c_str(), e.second.c_str(), 1);
    gOut.clear();
    objCatInfo_s c = catalog("rman", k.pw, k.connect);
    EXPECT_EQ(query(c), 2533);
    // An ASSERT, since the next check relies on the output having this start.
    ASSERT_EQ(gOut.rfind(kFailed, 0), 0u) << gOut;
    // The output begins with a newline, so the search for the end of the 2533 line starts at 1.
    // What remains must be the client's lines and one closing newline; with no client lines, as
    // for the forced status, it is just "\n".
    EXPECT_EQ(gOut.substr(gOut.find('\n', 1) + 1), k.shown + "\n") << gOut;
    EXPECT_EQ(gOut.find("row_"), std::string::npos) << gOut;
    const std::string out = spool + ".client";
    EXPECT_EQ(agenttest::readFile(out).find(k.pw), std::string::npos) << agenttest::readFile(out);
    // The unlink must succeed in every case, so the output file has to exist even when no client
    // was found on PATH. It also gives the next case a fresh start.
    EXPECT_EQ(unlink(out.c_str()), 0);
    for (const auto& e : k.env) unsetenv(e.first.c_str());
    // The loop above has just unset PATH for the cases that replaced it, so it is put back from
    // the copy.
    setenv("PATH", path.c_str(), 1);
  }
}

TEST_F(CatQuery, AnswersWithControlCharactersAreRefusedBeforeAnyScript) {
  // One control character in each field: a carriage return, an escape and a newline. A newline
  // would end the log-on line and turn the rest of the answer into a script line of its own.
  objCatInfo_s cases[] = {catalog("rman\r", "s3cret", "catdb"),
                          catalog("rman", "s3\x1b[2Jcret", "catdb"),
                          catalog("rman", "s3cret", "catdb\nhost id")};
  for (objCatInfo_s& c : cases) {
    gOut.clear();
    EXPECT_EQ(query(c), 2533) << c.catUser;
    EXPECT_EQ(gOut.rfind(kFailed, 0), 0u);
    // The password is wiped on the refusal path as well, not only after a script was built.
    EXPECT_EQ(c.catPassword[0], '\0');
  }
  EXPECT_EQ(calls(), "") << "the client never ran";
  // The counterpart: "@", "/" and a blank are accepted in an answer.
  EXPECT_TRUE(utValidAnswer("rman@db/x y"));
}

TEST_F(CatQuery, SpoolNameTheScriptCannotHoldIs2575) {
  // A blank, a newline and a name of 8000 characters are each refused before the client is
  // started.
  for (const std::string& name : {spool + " x", spool + "\nhost id", std::string(8000, 'a')}) {
    gOut.clear();
    objCatInfo_s c = catalog("rman", "s3cret", "catdb");
    // The function takes a writable char pointer, and the loop variable is const.
    std::string copy = name;
    nfDate from{{0x07, 0xC6}, 1, 1, 0, 0, 0}, to = from;
    EXPECT_EQ(utQueryCatalog(&c, copy.data(), &from, &to), 2575);
    EXPECT_NE(gOut.find("BKA2575E"), std::string::npos) << gOut;
    EXPECT_EQ(c.catPassword[0], '\0');
  }
  EXPECT_EQ(calls(), "");
}

TEST_F(CatQuery, NoClientRunUnderTheNoCatalogTestFlag) {
  TEST_SYNCDBNORMAN.set = 1;
  objCatInfo_s c = catalog("rman", "s3cret", "catdb");
  EXPECT_EQ(query(c), 0);
  EXPECT_EQ(calls(), "");
  // The listing that follows is needed too: it shows that the spool exists and is empty, rather
  // than absent.
  EXPECT_EQ(agenttest::readFile(spool), "");
  EXPECT_EQ(inRun(), "SQLO_1.out\n");
}

TEST_F(CatQuery, SpoolReaderKeepsEveryLineWholeAndSkipsOnlyTheClientsOwnLines) {
  using Set = std::set<std::string>;
  // The client's answer to the alter session statement, with its blank lines. Without the leading
  // blank line the same words count as a handle, as one case below shows.
  const std::string altered = "\nSession altered.\n\n";
  std::string six;
  for (int i = 1; i <= 6; ++i) six += "p" + std::to_string(i) + "\n";
  // A feedback line is dropped only if a blank line precedes it, no row follows it and its count
  // fits: "6 rows selected." goes after six rows, "7 rows selected." after one row stays a handle.
  // An ERROR line fails the load when a full message id line comes next; "ORA-123: short" and
  // "ORA-12345" do not qualify.
  struct Case {
    const char* name;
    std::string spool;
    short rc;
    Set handles;
  } cases[] = {
      {"names with blanks, commas, tabs and the client's words", altered +
           "my piece\ndb_1,2\ttab\there\nSession\nERROR\nORA-1\n  piece_a  ,x\nno rows selected\n",
       0, {"my piece", "db_1,2\ttab\there", "Session", "ERROR", "ORA-1", "  piece_a  ,x",
           "no rows selected"}},
      {"trailing blanks and carriage return removed", altered + "padded   \r\n", 0, {"padded"}},
      {"a line longer than 512 bytes is one handle", altered + std::string(600, 'a') + "\n", 0,
       {std::string(600, 'a')}},
      {"feedback line after six rows", altered + six + "\n6 rows selected.\n\n", 0,
       {"p1", "p2", "p3", "p4", "p5", "p6"}},
      {"feedback of no rows", altered + "\nno rows selected\n\n", 0, {}},
      {"a row named like the feedback is a handle", altered + "no rows selected\n", 0,
       {"no rows selected"}},
      {"a feedback count that does not match is a handle", altered + "a\n\n7 rows selected.\n\n",
       0, {"a", "7 rows selected."}},
      {"a row after a feedback-like line keeps both", altered + "\n1 row selected.\n\nb\n", 0,
       {"1 row selected.", "b"}},
      {"a row named like the alter session's answer", altered + "Session altered.\np\n", 0,
       {"Session altered.", "p"}},
      {"only the first answer of that form is the client's", "Session altered.\n", 0,
       {"Session altered."}},
      {"a catalog's last row named like the alter session's answer",
       altered + "p1\np2\np3\np4\np5\nSession altered.\n\n6 rows selected.\n\n", 0,
       {"p1", "p2", "p3", "p4", "p5", "Session altered."}},
      {"statement error block", altered +
           "select x\n       *\nERROR at line 1:\nORA-00942: table or view does not exist\n",
       2533, {}},
      {"log-on error block", "ERROR:\nORA-01017: invalid username/password; logon denied\n", 2533,
       {}},
      {"client message ids", altered + "ERROR at line 3:\nSP2-0606: Cannot create SPOOL file\n",
       2533, {}},
      {"ERROR without the id line is a handle", altered + "ERROR:\nORA-123: short\nORA-12345\n",
       0, {"ERROR:", "ORA-123: short", "ORA-12345"}},
  };
  for (const Case& k : cases) {
    // Written anew for each case, because the load removes the spool.
    agenttest::writeFile(spool, k.spool);
    gOut.clear();
    dsBPlusTree* tree = new dsBPlusTree(utFreeTree);
    EXPECT_EQ(utLoadBTree(spool.data(), &tree), k.rc) << k.name;
    // The tree's content is compared after a successful load only; for a 2533 the test makes no
    // claim about it.
    if (k.rc == 0) {
      EXPECT_EQ(handles(tree), k.handles) << k.name;
    }
    // Compares two truth values: the failure message must be there exactly when the return code is
    // not 0.
    EXPECT_EQ(gOut.rfind(kFailed, 0) == 0, k.rc != 0) << k.name << ": " << gOut;
    // The spool goes away after a failed load too.
    EXPECT_NE(access(spool.c_str(), F_OK), 0) << k.name;
    delete tree;
  }

  // Two spools with a handle in both: stored once, no error.
  dsBPlusTree* tree = new dsBPlusTree(utFreeTree);
  // Both loads go into the same tree. The duplicate that the tree refuses must not become an
  // error, so 2 + 2 lines give 3 handles.
  agenttest::writeFile(spool, "p2\npiece_z\n");
  EXPECT_EQ(utLoadBTree(spool.data(), &tree), 0);
  agenttest::writeFile(spool, "piece_z\np3\n");
  EXPECT_EQ(utLoadBTree(spool.data(), &tree), 0);
  EXPECT_EQ(handles(tree), (Set{"p2", "p3", "piece_z"}));
  delete tree;
}

TEST_F(CatQuery, ClientSpoolOfAwkwardNamesLoadsThemAll) {
  // These names pass through the query, the client's spool and the reader in one go. "ORA-00942:
  // x" has the form of a message id line and must still load as a handle.
  const std::vector<std::string> names = {"my piece", "db_1,2", "tab\there", "Session",
                                          "ERROR",    "ORA-1",  "ORA-00942: x", "  lead"};
  std::vector<std::pair<std::string, std::string>> pieces;
  // The index is the last digit of the minute, so the eight names get 10:00 to 10:07. More than
  // ten names would give a malformed time such as 10:010.
  for (size_t i = 0; i < names.size(); ++i)
    pieces.push_back({names[i], "2011-11-05 10:0" + std::to_string(i) + ":00"});
  ASSERT_TRUE(sqltest::makeCatalog(SQLCATALOG_PATH, dir + "/odd.db", {{"rman", "s3cret"}},
                                   pieces, dir));
  objCatInfo_s c = catalog("rman", "s3cret", "odd");
  ASSERT_EQ(query(c), 0) << gOut;
  dsBPlusTree* tree = new dsBPlusTree(utFreeTree);
  EXPECT_EQ(utLoadBTree(spool.data(), &tree), 0) << gOut;
  EXPECT_EQ(handles(tree), std::set<std::string>(names.begin(), names.end()));
  delete tree;
}

TEST_F(CatQuery, SpoolThatIsNoRegularFileIs2576WithoutWaiting) {
  // A plain open of a FIFO for reading blocks until a writer comes, so a reader that did this
  // would hang the test here.
  ASSERT_EQ(mkfifo(spool.c_str(), 0600), 0);
  dsBPlusTree* tree = new dsBPlusTree(utFreeTree);
  EXPECT_EQ(utLoadBTree(spool.data(), &tree), 2576) << "a FIFO nobody writes";
  unlink(spool.c_str());
  agenttest::writeFile(dir + "/real", "piece_a\n");
  // The link leads to a regular file with a valid handle, so the refusal can only be due to the
  // link itself. The null root then shows that nothing was read through it.
  ASSERT_EQ(symlink((dir + "/real").c_str(), spool.c_str()), 0);
  EXPECT_EQ(utLoadBTree(spool.data(), &tree), 2576) << "a symbolic link";
  EXPECT_EQ(tree->root, nullptr);
  unlink(spool.c_str());
  delete tree;
}

TEST_F(CatQuery, MissingSpoolIs2576AndLogged) {
  dsBPlusTree* tree = new dsBPlusTree(utFreeTree);
  EXPECT_EQ(utLoadBTree(spool.data(), &tree), 2576);
  EXPECT_NE(gOut.find("BKA2576E"), std::string::npos) << gOut;
  auto lines = agenttest::ownLines(dir + "/vexoerror.log");
  // Stops the test here if the log is empty, before lines[0] is used.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("BKA2576E"), std::string::npos);
  EXPECT_NE(lines[0].find(spool), std::string::npos);
  delete tree;
}

TEST_F(CatQuery, DetailTraceKeepsSpoolAndDirectoryButNeverShowsThePassword) {
  std::string trc = dir + "/agent.trc";
  VEXCTrace* t = new VEXCTrace;
  ASSERT_EQ(t->trBegin(trc.c_str(), 0), 0u);
  // Set before the query, because both the query and the load keep their files according to this
  // flag.
  TR_ORCLEVEL2 = true;
  objCatInfo_s c = catalog("rman", "s3cret", "catdb");
  EXPECT_EQ(query(c), 0);
  dsBPlusTree* tree = new dsBPlusTree(utFreeTree);
  EXPECT_EQ(utLoadBTree(spool.data(), &tree), 0);
  EXPECT_EQ(handles(tree), (std::set<std::string>{"piece_a", "piece_b"}));
  delete tree;
  EXPECT_EQ(inRun(), "SQLO_1.out\nSQLO_1.out.client\n") << "spool and client output kept, no script";
  struct stat st;
  ASSERT_EQ(stat((spool + ".client").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string shown = agenttest::readFile(spool + ".client");
  // Proves that the client's output was captured at all; without it, the search for the password
  // below would also pass on an empty file.
  EXPECT_NE(shown.find("Session altered."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  // With the detail flag still on, this call must leave the directory and the spool in place.
  utRemoveRunDir(run);
  EXPECT_EQ(access(spool.c_str(), F_OK), 0) << "directory kept";
  delete t;
  std::string text = agenttest::readFile(trc);
  EXPECT_NE(text.find("1/1/1990 to 11/5/2011"), std::string::npos) << text;
  // Nothing stands between "/" and "@": the trace shows the log-on text with the password left
  // out.
  EXPECT_NE(text.find("rman/@catdb"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  TR_ORCLEVEL2 = false;
  // A copy, because the call empties run and the path is needed for the check after it.
  std::string name = run;
  utRemoveRunDir(run);
  EXPECT_NE(access(name.c_str(), F_OK), 0) << "removed with the detail trace off";
  EXPECT_STREQ(run, "") << "the removed name is forgotten";
}

// The run directory is made only where no other user can replace its
// files; each refusal names the directory and its reason.
TEST_F(CatQuery, RunDirectoryComesFromTmpdirAndRefusesUnsafeOnes) {
  ASSERT_EQ(geteuid(), 0u) << "the cases below chown to another user";
  // Write permission for others is accepted only with the sticky bit, which stops them from
  // renaming or deleting files they do not own. A directory of another user is refused even then,
  // since its owner may still replace entries in it.
  struct Case {
    std::string tmpdir;
    mode_t mode;   // 0: not made here
    uid_t owner;
    const char* message;   // nullptr: the directory is made
    const char* reason = nullptr;   // the reason the message gives
  } cases[] = {
      {dir + "/own", 0700, 0, nullptr},
      {dir + "/shared-sticky", 01777, 0, nullptr},
      {"", 0, 0, nullptr},
      {dir + "/world", 0777, 0, "BKA2577E"},
      {dir + "/group", 0770, 0, "BKA2577E"},
      {dir + "/other-user", 0755, 65534, "BKA2578E"},
      {dir + "/other-user-sticky", 01777, 65534, "BKA2578E"},
      {dir + "/a b", 0755, 0, "BKA2579E"},
      {dir + "/x\nhost id", 0, 0, "BKA2579E"},
      {dir + "/missing", 0, 0, "BKA2582E", "No such file or directory"},
      {dir + "/plain-file", 0, 0, "BKA2582E", "Not a directory"},
      {dir + "/plain-file/sub", 0, 0, "BKA2582E", "Not a directory"},
  };
  // Must exist before the loop, for the two cases that use a regular file as a directory.
  agenttest::writeFile(dir + "/plain-file", "");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tmpdir);
    if (k.mode != 0) {
      ASSERT_EQ(mkdir(k.tmpdir.c_str(), 0700), 0);
      // The mode given to mkdir is cut by the umask, so chmod sets the exact bits, the sticky bit
      // included.
      ASSERT_EQ(chmod(k.tmpdir.c_str(), k.mode), 0);
      ASSERT_EQ(chown(k.tmpdir.c_str(), k.owner, 0), 0);
    }
    setenv("TMPDIR", k.tmpdir.c_str(), 1);
    gOut.clear();
    char d[PATH_MAX];
    // Every refusal returns the same 2531; only the printed message tells the causes apart.
    EXPECT_EQ(utMakeRunDir(d, sizeof d), k.message ? 2531 : 0);
    if (k.message == nullptr) {
      std::string want = (k.tmpdir.empty() ? std::string("/tmp") : k.tmpdir) + "/catprune.";
      EXPECT_EQ(std::string(d).rfind(want, 0), 0u) << d;
      EXPECT_EQ(gOut, "");
      // Puts a file in the directory, so the removal has to cope with one that is not empty.
      agenttest::writeFile(std::string(d) + "/SQLO_1.out", "x");
      std::string name = d;
      utRemoveRunDir(d);
      EXPECT_NE(access(name.c_str(), F_OK), 0);
    } else {
      // Position 0: these messages start at once, without the leading newline that kFailed has.
      EXPECT_EQ(gOut.find(k.message), 0u) << gOut;
      if (strcmp(k.message, "BKA2531E") != 0) {
        EXPECT_NE(gOut.find(k.tmpdir), std::string::npos) << gOut;
      }
      if (k.reason != nullptr) {
        EXPECT_NE(gOut.find(k.reason), std::string::npos) << gOut;
      }
      // d was not initialised, so the function itself must have written the empty string.
      EXPECT_STREQ(d, "");
    }
  }
  unsetenv("TMPDIR");
  // "/tmp/catprune." takes 14 characters, which leaves one for a suffix before the terminator: too
  // small a buffer must be refused, not overrun.
  char small[16];
  EXPECT_EQ(utMakeRunDir(small, sizeof small), 2531);
}

TEST(CatQueryTree, HandleCallbacksCompareBytewise) {
  // a2 holds the same bytes as a at another address, so bEqualTo below shows that the content is
  // compared and not the pointer.
  char a[] = "piece_a", b[] = "piece_b", a2[] = "piece_a";
  EXPECT_EQ(utFindFilename(a, b), bLessThan);
  EXPECT_EQ(utFindFilename(b, a), bGreaterThan);
  EXPECT_EQ(utFindFilename(a, a2), bEqualTo);
  // Exactly the 7 characters of "piece_a" and the terminator; copying one byte more would overrun
  // it.
  char store[8];
  EXPECT_EQ(utInsertFilename(a, store), 0);
  EXPECT_STREQ(store, "piece_a");
  // A null pointer must be accepted.
  utFreeTree(nullptr);
}

TEST(CatQueryDates, DefaultsFollowTheDatePattern) {
  struct tm today {};
  // tm_year counts from 1900, so this is 126, and tm_mon counts from 0. Day 7 and month 3 differ,
  // so a swap of the two shows in the to-date; the from-date, 1 January, could not reveal it.
  today.tm_year = 2026 - 1900;
  today.tm_mon = 2;  // March
  today.tm_mday = 7;
  struct Case {
    const char *pattern, *from, *to;
  } cases[] = {
      {"%m/%d/%Y", "01/01/1990", "03/07/2026"}, {"%d.%m.%Y", "01.01.1990", "07.03.2026"},
      {"%Y-%m-%d", "1990-01-01", "2026-03-07"}, {"%d-%m-%Y", "01-01-1990", "07-03-2026"},
      {"%Y/%d/%m", "1990/01/01", "2026/07/03"}, {"%d/%Y/%m", "01/1990/01", "07/2026/03"},
      {"%m/%Y/%d", "01/1990/01", "03/2026/07"},
  };
  for (const Case& k : cases) {
    // Ten characters for a date with a four-digit year, and the terminator.
    char from[11], to[11];
    getDefaultDatesFor(k.pattern, &today, from, to);
    EXPECT_STREQ(from, k.from) << k.pattern;
    EXPECT_STREQ(to, k.to) << k.pattern;
  }
}

// The default to-date is today where the operator is: in two zones 26 hours
// apart the dates differ, so at least one of them is not the UTC date.
TEST(CatQueryDates, DefaultToDateIsTheLocalDay) {
  const char* saved = getenv("TZ");
  // A copy, since setenv may invalidate the pointer from getenv. saved itself is used later only
  // to tell an unset TZ from one that was set.
  std::string keep = saved ? saved : "";
  // POSIX writes the offset with the opposite sign: "-14" is 14 hours ahead of UTC and "+12" is 12
  // hours behind it.
  for (const char* zone : {"<+14>-14", "<-12>+12"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    // localtime_r need not read TZ again by itself, so the new zone is applied here.
    tzset();
    for (;;) {  // again when the local day changes meanwhile
      time_t now = time(nullptr);
      struct tm before {};
      localtime_r(&now, &before);
      char from[11], to[11], want[11], dflt[11];
      getDefaultDates(from, to);
      // Builds the expected text from the time taken before the call, with the program's own
      // pattern. Only the to-date in want is compared; dflt just receives the from-date.
      getDefaultDatesFor(date_fmt_str, &before, dflt, want);
      now = time(nullptr);
      struct tm after {};
      localtime_r(&now, &after);
      // If midnight passed between the two readings, the default date may belong to either day, so
      // the round is repeated rather than compared.
      if (after.tm_mday != before.tm_mday) continue;
      EXPECT_STREQ(to, want);
      break;
    }
  }
  if (saved) setenv("TZ", keep.c_str(), 1);
  else unsetenv("TZ");
  // Applies the restored zone, so that later tests in this process do not run in the last zone of
  // the loop.
  tzset();
}

}  // namespace
