// The activity log: dated appends, the daily prune by retention days and its
// report, and the files it never follows or loses, in a private directory
// with the message system started on the installed catalog.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/clog.h"
#include "ut/dlogfile.h"
#include "nls/test/nlstest.h"
#include "cu/vxnumdate.h"

namespace {

// A missing file gives an empty string, just as an empty one does, so a result of "" alone does
// not prove that the file exists.
std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::trunc);
  f << text;
}

// The newline at the end adds no empty line: "a\nb\n" gives two entries. Text after the last
// newline would count as a line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

// "date time" of the local time shifted by days, in the current formats.
std::string stamp(long days) {
  nfDate now, d;
  dateLocal(&now);
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns a string.
  EXPECT_EQ(dateIncr(&now, days, &d), 0);
  char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
  dateFmt(&d, date, time);
  return std::string(date) + " " + time;
}

// Gives each test its own directory and a CLog with no name set. The message system runs too,
// because the prune report is checked against catalog text.
class ActivityLog : public NlsTest {
protected:
  std::string dir, path;
  CLog log;

  void SetUp() override {
    NlsTest::SetUp();
    ASSERT_EQ(start("en_US", ctCLUtlAppl, "vexo.cat", "vexo.cat", VX_CATALOG_DIR), 0);
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a literal.
    char tmpl[] = "/tmp/vxclogXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/logs/activity.log";
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    NlsTest::TearDown();
  }
  // Formats a catalog message the way a report line should look. A negative b means that the
  // message takes one number only, so a real second number must be 0 or more.
  std::string text(int msgNum, const std::string& date, const std::string& time, int a, int b = -1) {
    return b < 0 ? format(msgNum, date.c_str(), time.c_str(), a)
                 : format(msgNum, date.c_str(), time.c_str(), a, b);
  }
};

TEST_F(ActivityLog, NothingIsWrittenOrPrunedBeforeTheLogIsNamed) {
  EXPECT_EQ(log.GetRetentionDays(), 60);
  nfDate d;
  // Fills the date with a nonzero pattern, so that the zero bytes found afterwards must come from
  // GetLastPruned. All zero is the state before the first prune.
  memset(&d, 0x55, sizeof d);
  log.GetLastPruned(&d);
  EXPECT_EQ(std::string((char*)&d, sizeof d), std::string(sizeof d, '\0'));
  EXPECT_STREQ(log.GetLogName(), "");
  EXPECT_EQ(log.LogActivityLog("a line"), CLOG_RC_NO_NAME);
  EXPECT_EQ(log.PruneLogFile(), CLOG_RC_NO_NAME);
}

TEST_F(ActivityLog, EachLineOfAMessageGetsTheSameDateAndTime) {
  ASSERT_EQ(log.SetLogName(path.c_str()), 0);   // its directory is made too
  EXPECT_EQ(log.GetLogName(), path);
  EXPECT_EQ(readFile(path), "");
  // The empty line inside the message is dropped, which leaves two lines; the empty message after
  // it adds none. With the third call the log has three.
  EXPECT_EQ(log.LogActivityLog("a\n\nb\n"), 0);
  EXPECT_EQ(log.LogActivityLog(""), 0);
  EXPECT_EQ(log.LogActivityLog("c 100%s %n"), 0);   // data, never a format
  std::vector<std::string> lines = linesOf(readFile(path));
  ASSERT_EQ(lines.size(), 3u);
  // Without its last character, the "a", the first line is just "date time " including the blank.
  // The second line must start with the same text.
  std::string head = lines[0].substr(0, lines[0].size() - 1);
  EXPECT_EQ(lines[0], head + "a");
  EXPECT_EQ(lines[1], head + "b");
  // Only the last 11 characters are compared, because this later call may carry the time of the
  // next second.
  EXPECT_EQ(lines[2].substr(lines[2].size() - 11), " c 100%s %n");
  // "date time " of the moment of writing.
  std::string today = stamp(0);
  // The date is compared but not the time, which may have moved on since the write.
  EXPECT_EQ(head.substr(0, head.find(' ')), today.substr(0, today.find(' ')));
  EXPECT_EQ(std::count(head.begin(), head.end(), ' '), 2);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ActivityLog, AnAppendLeavesTheProcessErrorLogOn) {
  std::string errors = dir + "/errors.log";
  errorLogFile.InitializeLogFile(0, nullptr, 10000, 'D', 0, 0);
  ASSERT_NE(errorLogFile.utOpenOutputFile(errors.c_str(), 0), nullptr);
  ASSERT_EQ(log.SetLogName(path.c_str()), 0);
  EXPECT_EQ(log.LogActivityLog("activity"), 0);
  EXPECT_GT(LogMsg("an error after the append"), 0);
  EXPECT_NE(readFile(errors).find("an error after the append"), std::string::npos);
  // The two logs must stay apart: the error goes to its own file, and the activity log keeps its
  // single line.
  EXPECT_EQ(readFile(path).find("an error"), std::string::npos);
  EXPECT_EQ(linesOf(readFile(path)).size(), 1u);
  // errorLogFile is global to the process. It is closed and reset so that later tests do not write
  // to a file in a directory that has been removed.
  fclose(errorLogFile.fileP);
  errorLogFile.InitializeLogFile(0, nullptr, 0, 0, 0, 0);
}

TEST_F(ActivityLog, ALongMessageIsCutAtACharacterBoundary) {
  ASSERT_EQ(log.SetLogName(path.c_str()), 0);
  // The two bytes of "é" fall on either side of the limit: the first would be byte
  // CLOG_MESSAGE_MAX, the second one beyond. A cut by bytes alone would leave half a character.
  std::string msg = std::string(CLOG_MESSAGE_MAX - 1, 'x') + "\xc3\xa9" + "tail";
  // The name is copied into a string because a later setlocale call may overwrite the text it
  // returned.
  std::string old = setlocale(LC_CTYPE, nullptr);
  // The "é" counts as one character of two bytes only under a UTF-8 locale.
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(log.LogActivityLog(msg.c_str()), 0);
  setlocale(LC_CTYPE, old.c_str());
  std::vector<std::string> lines = linesOf(readFile(path));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "xx");   // the "é" did not fit whole
  // The run of x must begin exactly its own length before the end of the line, so nothing follows
  // it.
  EXPECT_EQ(lines[0].find(std::string(CLOG_MESSAGE_MAX - 1, 'x')), lines[0].size() - (CLOG_MESSAGE_MAX - 1));
}

TEST_F(ActivityLog, CatalogMessagesAreFormattedAndAMissingOneIsReported) {
  ASSERT_EQ(log.SetLogName(path.c_str()), 0);
  // The unsigned number selects the overload that takes a catalog message, with the arguments to
  // fill into it.
  EXPECT_EQ(log.LogActivityLog(126u, "D", "T"), 0);
  std::vector<std::string> lines = linesOf(readFile(path));
  ASSERT_EQ(lines.size(), 1u);
  std::string want = format(126, "D", "T");
  // The formatted message ends in a newline, which linesOf has already removed from the line read
  // back.
  want.pop_back();
  EXPECT_EQ(lines[0].substr(lines[0].size() - want.size()), want);
  EXPECT_EQ(log.LogActivityLog(9876u, 1), CLOG_RC_NO_MESSAGE);
  EXPECT_EQ(linesOf(readFile(path)).size(), 1u);
}

TEST_F(ActivityLog, ANameThatCannotBeALogIsNotStored) {
  ASSERT_EQ(log.SetLogName(path.c_str()), 0);
  std::string target = dir + "/target";
  writeFile(target, "keep\n");
  std::string link = dir + "/link.log";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // CLOG_NAME_SIZE characters leave no room for the terminator, so this is the shortest name that
  // must be refused.
  std::string tooLong(CLOG_NAME_SIZE, 'n');
  // A link, a name that is too long and a directory all get the same code, and the name set before
  // stays in force.
  for (const std::string& bad : {link, tooLong, dir + "/logs"}) {
    SCOPED_TRACE(bad.substr(0, 40));
    EXPECT_EQ(log.SetLogName(bad.c_str()), CLOG_RC_OPEN);
    EXPECT_EQ(log.GetLogName(), path);
  }
  EXPECT_EQ(readFile(target), "keep\n");
}

TEST_F(ActivityLog, PruneDropsTheLinesBeforeTheFirstRecentOneAndReports) {
  ASSERT_EQ(log.SetLogName(path.c_str()), 0);
  // The kept lines are taken once: stamps made again later may fall in the
  // next second.
  std::string kept = stamp(-59) + " fifty-nine\n" + stamp(-100) + " old but after a kept line\n" +
                     stamp(-1) + " yesterday\n";
  // The three lines in front of the kept text are to go. The undated one does not end the search,
  // and 61 days is past the 60 of retention.
  writeFile(path, stamp(-90) + " ninety\n" + "no date at all\n" + stamp(-61) + " sixty-one\n" + kept);
  ASSERT_EQ(log.PruneLogFile(), 0);
  std::string got = readFile(path);
  // ASSERT, because the code below cuts the text at kept.size() and would mean nothing if the
  // start differed.
  ASSERT_EQ(got.substr(0, kept.size()), kept);
  // The report: 125, then 127 with 3 of 6 lines pruned, at the prune's date and time.
  std::vector<std::string> lines = linesOf(got.substr(kept.size()));
  ASSERT_EQ(lines.size(), 2u) << got;
  // The second in which the prune ran is not known here, so date and time are read from the report
  // and used to build the expected text.
  std::istringstream words(lines[0]);
  std::string date, time;
  words >> date >> time;
  std::string today = stamp(0);
  EXPECT_EQ(date, today.substr(0, today.find(' ')));
  EXPECT_EQ(got.substr(kept.size()), text(125, date, time, 60) + text(127, date, time, 3, 6));
  // Three kept lines and two of report.
  EXPECT_EQ(linesOf(got).size(), 5u);

  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  nfDate last, now;
  log.GetLastPruned(&last);
  dateLocal(&now);
  EXPECT_EQ(dateSub(&now, &last), 0u);

  // Once a day: the second prune the same day does nothing.
  EXPECT_EQ(log.PruneLogFile(), CLOG_RC_NOT_DUE);
  EXPECT_EQ(readFile(path), got);
  // "Never pruned" lets it run again; nothing is old enough now.
  EXPECT_EQ(log.SetLastPruned("00/00/0000 00:00:00"), 0);
  ASSERT_EQ(log.PruneLogFile(), 0);
  lines = linesOf(readFile(path));
  // The five lines from before, the earlier report among them, and two new report lines.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines.front() + "\n", kept.substr(0, kept.find('\n') + 1));
  EXPECT_NE(lines[6].find("no entry was old enough"), std::string::npos) << lines[6];
  // Only the log is left in its directory: no copy stays behind.
  EXPECT_EQ(system(("test $(ls -A '" + dir + "/logs' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(ActivityLog, RetentionOffLeavesTheLogAndZeroPrunesEveryLine) {
  ASSERT_EQ(log.SetLogName(path.c_str()), 0);
  std::string body = stamp(-90) + " old\n" + stamp(0) + " today\n";
  writeFile(path, body);
  // A negative value turns pruning off; the attempt is not recorded either, so the last prune date
  // stays all zero.
  log.SetRetentionDays(-1);
  EXPECT_EQ(log.PruneLogFile(), CLOG_RC_NOT_DUE);
  EXPECT_EQ(readFile(path), body);
  nfDate last;
  log.GetLastPruned(&last);
  EXPECT_EQ(std::string((char*)&last, sizeof last), std::string(sizeof last, '\0'));

  // With 0 days even today's line is too old, so both lines go and only the report remains.
  log.SetRetentionDays(0);
  ASSERT_EQ(log.PruneLogFile(), 0);
  std::vector<std::string> lines = linesOf(readFile(path));
  ASSERT_EQ(lines.size(), 2u);   // the two report lines only
  EXPECT_NE(lines[1].find("2 of 2 entries"), std::string::npos) << lines[1];
}

TEST_F(ActivityLog, ALongLineCountsOnceAndGoesWholeToItsSide) {
  ASSERT_EQ(log.SetLogName(path.c_str()), 0);
  // The long text carries no date after its start. A prune that handled such a line in pieces
  // could count it more than once, or judge the rest as an undated line.
  std::string oldLong = stamp(-90) + " " + std::string(1500, 'o') + "\n";
  std::string newLong = stamp(-2) + " " + std::string(1500, 'n') + "\n";
  writeFile(path, oldLong + newLong);
  ASSERT_EQ(log.PruneLogFile(), 0);
  std::string got = readFile(path);
  EXPECT_EQ(got.substr(0, newLong.size()), newLong);
  std::vector<std::string> lines = linesOf(got);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find("1 of 2 entries"), std::string::npos) << lines[2];
}

TEST_F(ActivityLog, PruneNeverFollowsAPlantedLink) {
  ASSERT_EQ(log.SetLogName(path.c_str()), 0);
  std::string target = dir + "/target";
  const std::string theirs = stamp(-90) + " someone else's file\n";
  writeFile(target, theirs);
  // A link at the old copy name of the log is never written through.
  ASSERT_EQ(symlink(target.c_str(), (path + ".tmp").c_str()), 0);
  writeFile(path, stamp(-90) + " old\n");
  ASSERT_EQ(log.PruneLogFile(), 0);
  EXPECT_EQ(readFile(target), theirs);
  EXPECT_EQ(linesOf(readFile(path)).size(), 2u);
  // A link at the log's own name is not pruned through either.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  // The first prune has already run today, so without this reset the call would answer
  // CLOG_RC_NOT_DUE and not get as far as the link.
  ASSERT_EQ(log.SetLastPruned("00/00/0000 00:00:00"), 0);
  EXPECT_EQ(log.PruneLogFile(), CLOG_RC_PRUNE_OPEN);
  EXPECT_EQ(readFile(target), theirs);
  struct stat st;
  // lstat looks at the link itself, where stat would follow it to the target. The link must still
  // be there, not replaced by a new log.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(ActivityLog, AppendsOfThreadsAndAPruneNeverLoseOrMixLines) {
  ASSERT_EQ(log.SetLogName(path.c_str()), 0);
  writeFile(path, stamp(-90) + " old\n");
  const int perThread = 60;
  auto writer = [this](char tag) {
    for (int i = 0; i < perThread; i++) {
      // Each message has two lines, for example "a0" and "a-second", so a lost part shows up in
      // one of the two counts below.
      std::string msg = std::string(1, tag) + std::to_string(i) + "\n" + tag + "-second";
      EXPECT_EQ(log.LogActivityLog(msg.c_str()), 0);
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  // Runs while both writers may be appending; a line written during the prune must still be in the
  // log afterwards.
  EXPECT_EQ(log.PruneLogFile(), 0);
  a.join();
  b.join();
  int first = 0, second = 0;
  for (const std::string& l : linesOf(readFile(path))) {
    // Report lines contain "Pruning" and are left out of both checks, since their own wording can
    // include " old".
    if (l.find(" old") != std::string::npos && l.find("Pruning") == std::string::npos) ADD_FAILURE() << l;
    if (l.find("-second") != std::string::npos) second++;
    else if (l.find("Pruning") == std::string::npos) first++;
  }
  // Two writers with 60 messages each make 120 first and 120 second lines.
  EXPECT_EQ(first, 2 * perThread);
  EXPECT_EQ(second, 2 * perThread);
}

TEST_F(ActivityLog, LastPrunedReadsTheCurrentFormatsAndRefusesOtherText) {
  std::string yesterday = stamp(-1);
  ASSERT_EQ(log.SetLastPruned(yesterday.c_str()), 0);
  nfDate last, want, now;
  log.GetLastPruned(&last);
  dateLocal(&now);
  ASSERT_EQ(dateIncr(&now, -1, &want), 0);
  // Tested in both directions, so the two must be the same day however dateSub treats a negative
  // difference.
  EXPECT_EQ(dateSub(&want, &last), 0u);
  EXPECT_EQ(dateSub(&last, &want), 0u);
  // Plain words, empty text, month 13 and hour 99 must all be refused, and the date set before
  // must stay unchanged byte for byte.
  for (const char* bad : {"yesterday", "", "13/45/2020 10:00:00", "12/01/2020 99:00:00"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(log.SetLastPruned(bad), 0);
    nfDate still;
    log.GetLastPruned(&still);
    EXPECT_EQ(memcmp(&still, &last, sizeof last), 0);
  }
}

TEST_F(ActivityLog, CloseOfNoFileIsNoError) {
  EXPECT_EQ(log.CloseLogFile(nullptr), 0);
  EXPECT_EQ(log.LogMessage(nullptr, "x"), CLOG_RC_WRITE);
}

TEST_F(ActivityLog, OpenFallsBackToTheBaseNameInTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The fallback file is created in the current directory, so the test moves into its private one
  // first.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::string missing = dir + "/nowhere/here.log";
  // The last argument permits the fallback: with 0 the missing directory is an error, with 1
  // here.log is opened in the current directory.
  EXPECT_EQ(log.OpenLogFile(missing.c_str(), "a", 0), nullptr);
  FILE* f = log.OpenLogFile(missing.c_str(), "a", 1);
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(log.CloseLogFile(f), 0);
  EXPECT_EQ(access((dir + "/here.log").c_str(), F_OK), 0);
  // Mode "r" does not create a file, and a name without a directory falls back to itself, so the
  // result is still NULL.
  EXPECT_EQ(log.OpenLogFile("bare.log", "r", 1), nullptr);
  // Goes back before TearDown removes the directory, so that later tests do not run in one that is
  // gone.
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
