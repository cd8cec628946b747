// The sqlplus stand-in run as catprune runs it: logon checks, the spool it
// writes for the catalog script, error blocks and exit statuses, the test
// knobs, and the sqlcatalog tool that fills its catalogs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "sqlcat_fixture.h"

namespace {

using sqltest::readFile;
using sqltest::run;
using sqltest::writeFile;

// Runs the built sqlplus and sqlcatalog programs as child processes and checks their exit status,
// standard output and the files they leave. SetUp gives each test its own temporary directory with
// a catdb catalog, and TearDown removes it. Within a test, script builds the script text, and
// sqlplus saves it and starts the program with SQLPLUS_STANDIN_DIR set to that directory, so a
// catalog made there as NAME.db answers to "@NAME". The spool path is the same for all runs of a
// test, so a check that no spool was written must first delete the one from an earlier run.
class SqlplusStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/sqlplus_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_TRUE(sqltest::makeCatalog(SQLCATALOG_PATH, dir_ + "/catdb.db",
                                     {{"rman", "s3cret"}, {"o'brien", "p'w/x"}},
                                     {{"piece_b", "2011-11-05 10:00:00"},
                                      {"o'neil_piece", "2011-11-05 12:00:00"},
                                      {"piece_a", "1990-01-01 00:00:00"}},
                                     dir_));
  }
  // The scratch directory is /tmp because run reads its output file after the command ends, when
  // dir_ is already gone.
  void TearDown() override { run({"rm", "-rf", dir_}, {}, "/tmp"); }

  // The catalog script in the form catprune writes it.
  std::string script(const std::string& logon, bool whenever = true,
                     const std::string& sets = "set linesize 1024\nset trimspool on\n",
                     const std::string& select = "select handle from rc_backup_piece;") {
    // The spool is opened before "set term off" and the alter, so the alter's message lands in it.
    // "spool off" follows quit and is not reached.
    return logon + "\n" +
           (whenever ? "whenever sqlerror exit failure\nwhenever oserror exit failure\n" : "") +
           "spool " + spool() + "\nset term off \nset heading on\nset pagesize 0\n" + sets +
           "set recsep off\nset sqlterminator on\n"
           "alter session set NLS_DATE_FORMAT='MM/DD/YYYY:hh24:mi:ss';\n" +
           select + "\nquit\nspool off";
  }
  std::string spool() const { return dir_ + "/SQLO_1.out"; }

  sqltest::RunResult sqlplus(const std::string& text, std::vector<std::string> env = {}) {
    writeFile(dir_ + "/SQLI.sql", text);
    env.push_back("SQLPLUS_STANDIN_DIR=" + dir_);
    return run({SQLPLUS_PATH, "-L", "@" + dir_ + "/SQLI.sql"}, env, dir_);
  }

  std::string dir_;
};

// Comes first in the spool of every script that gets through the alter statement.
const char kAltered[] = "\nSession altered.\n\n";

TEST_F(SqlplusStandin, CatalogScriptSpoolsEveryHandleInCompletionOrder) {
  auto r = sqlplus(script("rman/s3cret@catdb"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "") << "set term off keeps the terminal quiet";
  // The pieces were added in another order; piece_a is first because its completion time is in
  // 1990.
  EXPECT_EQ(readFile(spool()), std::string(kAltered) + "piece_a\npiece_b\no'neil_piece\n");
}

TEST_F(SqlplusStandin, FeedbackLineFollowsTheRows) {
  struct Case {
    int rows;
    std::string feedback;
  } cases[] = {{0, "\nno rows selected\n\n"}, {5, ""}, {6, "\n6 rows selected.\n\n"}};
  for (const Case& c : cases) {
    std::string db = dir_ + "/n" + std::to_string(c.rows) + ".db";
    std::vector<std::pair<std::string, std::string>> pieces;
    std::string rows;
    for (int i = 0; i < c.rows; ++i) {
      std::string handle = std::string("h").append(std::to_string(i));
      pieces.push_back({handle, std::string("2020-01-0").append(std::to_string(i + 1)) + " 00:00:00"});
      rows += handle + "\n";
    }
    ASSERT_TRUE(sqltest::makeCatalog(SQLCATALOG_PATH, db, {{"u", "p"}}, pieces, dir_));
    auto r = sqlplus(script("u/p@n" + std::to_string(c.rows)));
    EXPECT_EQ(r.status, 0) << c.rows;
    EXPECT_EQ(readFile(spool()), kAltered + rows + c.feedback) << c.rows;
  }
}

TEST_F(SqlplusStandin, LogonIsCheckedAgainstTheCatalogUsers) {
  // Its password differs from the one in catdb, so a logon with an empty connect string shows
  // which catalog was used.
  ASSERT_TRUE(sqltest::makeCatalog(SQLCATALOG_PATH, dir_ + "/_default.db", {{"rman", "dflt"}},
                                   {}, dir_));
  const std::string k1017 = "ORA-01017: invalid username/password; logon denied";
  const std::string k12154 = "ORA-12154: TNS:could not resolve the connect identifier specified";
  struct Case {
    std::string logon, error;  // error empty: logon succeeds
  } cases[] = {
      {"rman/s3cret@catdb", ""},
      {"RMAN/s3cret@catdb", ""},
      {"o'brien/p'w/x@catdb", ""},  // quotes and "/" in values are data
      {"rman/dflt@", ""},           // empty connect string: the default catalog
      {"rman/S3CRET@catdb", k1017},
      {"rman/s3cret@catdb@x", k12154},
      {"other/s3cret@catdb", k1017},
      {"rman/@catdb", k1017},
      {"x' OR '1'='1/x' OR '1'='1@catdb", k1017},
      {"rman/s3cret@nosuch", k12154},
      {"rman/s3cret@../catdb", k12154},
      {"rman/s3cret@" + dir_ + "/catdb", k12154},
  };
  for (const Case& c : cases) {
    // Without this, the spool of an earlier successful case would still be there when a failed
    // logon is checked.
    run({"rm", "-f", spool()}, {}, dir_);
    auto r = sqlplus(script(c.logon));
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << c.logon;
      EXPECT_NE(readFile(spool()).find("Session altered."), std::string::npos) << c.logon;
    } else {
      EXPECT_EQ(r.status, 1) << c.logon;
      EXPECT_EQ(r.out, "ERROR:\n" + c.error +
                           "\n\n\nSP2-0751: Unable to connect to Oracle. Exiting SQL*Plus\n")
          << c.logon;
      EXPECT_NE(access(spool().c_str(), F_OK), 0) << "no spool after a failed logon: " << c.logon;
    }
  }
}

TEST_F(SqlplusStandin, CatalogKeepsNoClearPassword) {
  EXPECT_EQ(readFile(dir_ + "/catdb.db").find("s3cret"), std::string::npos);
}

TEST_F(SqlplusStandin, FailedQueryWritesAnErrorBlockAndFailsOnlyUnderWhenever) {
  // The star stands under column 20, the start of the view name, whether the mode or the missing
  // view causes the error.
  const std::string block =
      "select handle from rc_backup_piece;\n                   *\nERROR at line 1:\n"
      "ORA-00942: table or view does not exist\n\n\n";
  struct Case {
    bool whenever, dropView;
    std::vector<std::string> env;
    int status;
  } cases[] = {
      {true, false, {"SQLPLUS_STANDIN_MODE=sqlerror"}, 1},
      {false, false, {"SQLPLUS_STANDIN_MODE=sqlerror"}, 0},
      {true, true, {}, 1},
      {false, true, {}, 0},
  };
  // The order of the cases matters: once dropped, the view stays gone for the runs that follow, so
  // the cases that need it come first.
  for (const Case& c : cases) {
    if (c.dropView) {
      ASSERT_EQ(run({SQLCATALOG_PATH, "dropview", dir_ + "/catdb.db"}, {}, dir_).status, 0);
    }
    auto r = sqlplus(script("rman/s3cret@catdb", c.whenever), c.env);
    EXPECT_EQ(r.status, c.status) << c.whenever << c.dropView;
    // The spool is the same with and without whenever, because the next line after the failed
    // select is quit; only the exit status differs.
    EXPECT_EQ(readFile(spool()), kAltered + block) << c.whenever << c.dropView;
  }
}

TEST_F(SqlplusStandin, OtherStatementErrors) {
  struct Case {
    std::string statement, ora;
  } cases[] = {
      {"select handle from rc_backup_pieces;", "ORA-00942: table or view does not exist"},
      {"delete from bp;", "ORA-00900: invalid SQL statement"},
      {"select handle from rc_backup_piece where completion_time >='1/1/1990:00:00:00' and "
       "completion_time <='13/5/2011:23:59:59';",
       "ORA-01861: literal does not match format string"},
      {"select handle from rc_backup_piece; drop view x;", "ORA-00933: SQL command not properly ended"},
  };
  for (const Case& c : cases) {
    // whenever is on, so each refused statement ends the run with status 1.
    auto r = sqlplus(script("rman/s3cret@catdb", true, "set linesize 1024\n", c.statement));
    EXPECT_EQ(r.status, 1) << c.statement;
    std::string out = readFile(spool());
    EXPECT_NE(out.find("ERROR at line 1:\n" + c.ora + "\n"), std::string::npos) << out;
  }
  // list prints in insertion order, not by time, so it matches the order in SetUp.
  EXPECT_EQ(run({SQLCATALOG_PATH, "list", dir_ + "/catdb.db"}, {}, dir_).out,
            "piece_b 2011-11-05 10:00:00\no'neil_piece 2011-11-05 12:00:00\n"
            "piece_a 1990-01-01 00:00:00\n")
      << "the catalog is unchanged";
}

TEST_F(SqlplusStandin, DatedSelectBindsBothBoundsInclusive) {
  // The two outer pieces lie one second outside the bounds and the two inner ones exactly on them,
  // which shows that both ends are included.
  ASSERT_TRUE(sqltest::makeCatalog(SQLCATALOG_PATH, dir_ + "/dated.db", {{"u", "p"}},
                                   {{"before", "1989-12-31 23:59:59"},
                                    {"first", "1990-01-01 00:00:00"},
                                    {"last", "2011-11-05 23:59:59"},
                                    {"after", "2011-11-06 00:00:00"}},
                                   dir_));
  // One-digit months and days are accepted: '1/1/1990:00:00:00' is compared as "1990-01-01
  // 00:00:00".
  const std::string dated =
      "select handle from rc_backup_piece where completion_time >='1/1/1990:00:00:00' and "
      "completion_time <='11/5/2011:23:59:59';";
  auto r = sqlplus(script("u/p@dated", true, "set linesize 1024\nset trimspool on\n", dated));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(spool()), std::string(kAltered) + "first\nlast\n");

  // Without the session's date format the literals do not convert.
  std::string noAlter = "u/p@dated\nwhenever sqlerror exit failure\nspool " + spool() +
                        "\nset term off\n" + dated + "\nquit\n";
  r = sqlplus(noAlter);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(readFile(spool()).find("ORA-01843: not a valid month"), std::string::npos);
}

TEST_F(SqlplusStandin, RowsWiderThanTheLineSizeWrap) {
  std::string longHandle(100, 'h');
  ASSERT_TRUE(sqltest::makeCatalog(SQLCATALOG_PATH, dir_ + "/wide.db", {{"u", "p"}},
                                   {{longHandle, "2020-01-01 00:00:00"}}, dir_));
  // The handle column is 1024 wide: at line size 80 it takes 13 lines, the
  // blanks kept unless trimspool is on.
  auto r = sqlplus(script("u/p@wide", true, "set linesize 80\n"));
  EXPECT_EQ(r.status, 0);
  std::string padded = longHandle + std::string(1024 - 100, ' ');
  std::string want = kAltered;
  // Twelve pieces of 80 characters and a last one of 64 make up the 1024.
  for (size_t at = 0; at < padded.size(); at += 80) want += padded.substr(at, 80) + "\n";
  EXPECT_EQ(readFile(spool()), want);

  r = sqlplus(script("u/p@wide", true, "set linesize 80\nset trimspool on\n"));
  // The 100 characters fill one line of 80 and one of 20; the other 11 of the 13 lines are all
  // blanks and are trimmed to empty ones.
  want = std::string(kAltered) + longHandle.substr(0, 80) + "\n" + longHandle.substr(80) + "\n" +
         std::string(11, '\n');
  EXPECT_EQ(readFile(spool()), want);

  // The default settings use line size 1024, equal to the column width, so the handle fits on one
  // line.
  r = sqlplus(script("u/p@wide"));
  EXPECT_EQ(readFile(spool()), kAltered + longHandle + "\n");
}

TEST_F(SqlplusStandin, SpoolThatCannotBeCreatedIsAnOsError) {
  for (bool whenever : {true, false}) {
    std::string text = script("rman/s3cret@catdb", whenever);
    std::string bad = dir_ + "/missing/SQLO_1.out";
    // The directory "missing" does not exist, so the spool file cannot be created. Without
    // whenever the script runs on to quit and ends with 0.
    text.replace(text.find(spool()), spool().size(), bad);
    auto r = sqlplus(text);
    EXPECT_EQ(r.status, whenever ? 1 : 0);
  }
}

TEST_F(SqlplusStandin, ArgumentsOtherThanLogonFlagsAndOneScriptAreRefused) {
  writeFile(dir_ + "/s.sql", "quit\n");
  const std::string s = "@" + dir_ + "/s.sql";
  std::vector<std::vector<std::string>> bad = {
      {"-X", s}, {s, "-L"}, {"-L", s, s}, {"rman/x@db", s}, {"@"}, {"-L", "rman/x@db"}};
  for (auto args : bad) {
    args.insert(args.begin(), SQLPLUS_PATH);
    EXPECT_EQ(run(args, {}, dir_).status, 2) << args.size();
  }
}

TEST_F(SqlplusStandin, EndOfScriptWithoutQuitNeverReadsStandardInput) {
  std::string text = script("rman/s3cret@catdb");
  // With quit removed, "spool off" becomes the last command and the script simply runs out of
  // lines.
  text.erase(text.find("quit\n"), 5);
  writeFile(dir_ + "/SQLI.sql", text);
  // If standard input were read, "quit failure" would turn the status into 1.
  auto r = run({SQLPLUS_PATH, "-L", "@" + dir_ + "/SQLI.sql"}, {"SQLPLUS_STANDIN_DIR=" + dir_},
               dir_, "select bogus;\nquit failure\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(spool()), std::string(kAltered) + "piece_a\npiece_b\no'neil_piece\n");
}

// Without @script the client reads its script from standard input, as the
// real client does; commands read that way show their output on standard
// output whatever "set term off" says, and the spool is the same.
TEST_F(SqlplusStandin, ScriptOnStandardInputRunsTheSameAndIgnoresTermOff) {
  std::string log = dir_ + "/log";
  ASSERT_EQ(mkdir(log.c_str(), 0700), 0);
  for (const std::vector<std::string>& flags :
       std::vector<std::vector<std::string>>{{"-L"}, {}, {"-S", "-L"}}) {
    std::vector<std::string> argv = {SQLPLUS_PATH};
    argv.insert(argv.end(), flags.begin(), flags.end());
    auto r = run(argv, {"SQLPLUS_STANDIN_DIR=" + dir_, "SQLPLUS_STANDIN_LOG=" + log}, dir_,
                 script("rman/s3cret@catdb"));
    EXPECT_EQ(r.status, 0) << flags.size();
    const std::string rows = std::string(kAltered) + "piece_a\npiece_b\no'neil_piece\n";
    EXPECT_EQ(readFile(spool()), rows);
    EXPECT_EQ(r.out, rows);
  }
  std::string calls = readFile(log + "/calls.log");
  EXPECT_NE(calls.find("mode=0000 dirmode=0000 stdin=file stdout=file copy=script-1.sql\n"),
            std::string::npos) << calls;
  EXPECT_EQ(readFile(log + "/script-1.sql"), script("rman/s3cret@catdb"));

  // A wrong password read that way fails as from a file.
  auto r = run({SQLPLUS_PATH, "-L"}, {"SQLPLUS_STANDIN_DIR=" + dir_}, dir_,
               script("rman/wrong@catdb"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ORA-01017"), std::string::npos) << r.out;
}

TEST_F(SqlplusStandin, TestKnobs) {
  std::string log = dir_ + "/log";
  ASSERT_EQ(mkdir(log.c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  std::string text = script("rman/s3cret@catdb");
  auto r = sqlplus(text, {"SQLPLUS_STANDIN_LOG=" + log, "SQLPLUS_STANDIN_EXIT=3"});
  EXPECT_EQ(r.status, 3) << "forced status, after a normal run";
  EXPECT_NE(readFile(spool()).find("piece_a"), std::string::npos);
  EXPECT_EQ(readFile(log + "/script-1.sql"), text);
  std::string calls = readFile(log + "/calls.log");
  EXPECT_NE(calls.find(" -L @" + dir_ + "/SQLI.sql cwd="), std::string::npos) << calls;
  EXPECT_NE(calls.find("mode=0600 dirmode=0700 stdin=file stdout=file copy=script-1.sql\n"),
            std::string::npos) << calls;

  run({"rm", "-f", spool()}, {}, dir_);
  r = sqlplus(text, {"SQLPLUS_STANDIN_MODE=nospool"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(access(spool().c_str(), F_OK), 0);
}

}  // namespace
