/* Log files: links refused, the wrapping layout, wrapping past the maximum,
   changes of the maximum, and pruning by age. */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ut/dlogfile.h"
#include "nls/test/nlstest.h"
#include "ut/vexoIdent.h"
#include "cu/vxnumdate.h"

namespace fs = std::filesystem;

// Runs DLogFile on real files in a temporary directory made for each test, and compares the
// resulting bytes, error numbers and delivered messages. A test sets the maximum, save name and
// retention with InitializeLogFile, then calls utOpenOutputFile, which creates, converts or prunes
// the log according to them. To change a setting it closes the log, initializes again and reopens
// the same path. New lines go through LogMsg, which writes to the global errorLogFile, so entries
// lends that global the stream and wrap state of the log under test. The file is then read back by
// name and its entry numbers are compared.
class LogFileTest : public NlsTest {
 protected:
  std::string dir;
  DLogFile log;

  void SetUp() override
  {
    NlsTest::SetUp();
    // mkdtemp replaces the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/logfileXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(start("en_US"), 0);
  }

  void TearDown() override
  {
    // The stream is closed before its directory is deleted, and the base class is torn down last.
    closeLog();
    fs::remove_all(dir);
    NlsTest::TearDown();
  }

  void closeLog()
  {
    if (log.fileP)
      fclose(log.fileP);
    // Clearing the pointer makes a second call harmless: tests close the log themselves and
    // TearDown does so again.
    log.fileP = nullptr;
    log.isOpen = 0;
  }

  std::string read(const std::string& name)
  {
    // The name is relative to dir. A file that cannot be opened reads as an empty string, the same
    // as an empty file.
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  void write(const std::string& name, const std::string& text)
  {
    // The temporary stream closes at the end of this statement, so the text can be read back at
    // once. Existing content is replaced.
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }

  /* A date text days before today in the current format. */
  static std::string daysAgo(long days)
  {
    nfDate now, then;
    dateLocal(&now);
    // A negative step goes back in time; 0 gives the current date and time.
    dateIncr(&now, -days, &then);
    char d[DATE_TEXT_SIZE], t[DATE_TEXT_SIZE];
    dateFmt(&then, d, t);
    return std::string(d) + " " + t;
  }

  /* Writes entries as the error log does. */
  void entries(DLogFile& target, int from, int to)
  {
    // The stream is only borrowed. The wrap size and header length go with it because wrapping
    // needs to know where the log ends and where its entries start again.
    errorLogFile.fileP = target.fileP;
    errorLogFile.isOpen = 1;
    errorLogFile.wrapping = target.wrapping;
    errorLogFile.wrapSize = target.wrapSize;
    errorLogFile.headerLen = target.headerLen;
    for (int i = from; i <= to; ++i) {
      char text[64];
      // The number is padded to four digits because numbers() reads exactly four characters after
      // "entry ".
      snprintf(text, sizeof text, "entry %04d with some text to fill the line", i);
      ASSERT_GT(LogMsg(text), 0);
    }
    // Detaching keeps the global from holding a stream that the test closes later.
    errorLogFile.fileP = nullptr;
    errorLogFile.isOpen = 0;
    errorLogFile.wrapping = 0;
  }

  /* The entry numbers of a log's lines, in file order. */
  static std::vector<int> numbers(const std::string& text)
  {
    std::vector<int> nums;
    // The result follows position, not age: in a wrapped log the newest entries can stand before
    // older ones.
    for (size_t at = 0; (at = text.find("entry ", at)) != std::string::npos; at += 6)
      nums.push_back(std::stoi(text.substr(at + 6, 4)));
    return nums;
  }
};

TEST_F(LogFileTest, ALinkIsNeverOpenedAndIsRemoved)
{
  std::string target = dir + "/elsewhere";
  write("elsewhere", "keep\n");
  std::string link = dir + "/link.log";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  log.InitializeLogFile(0, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  errno = 0;
  EXPECT_EQ(log.utOpenOutputFile(link.c_str(), 0), nullptr);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(log.lastErrno, (uint32_t)EBADF);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report on the target.
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is gone";
  EXPECT_EQ(read("elsewhere"), "keep\n") << "its target untouched";
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].second, "BKA0487W Log path " + link + " is a link.\n");
  EXPECT_EQ(delivered[1].second, "BKA0384W Link " + link + " -> " + target + " removed.\n");

  /* A link whose target is too long to show is refused as well, and left:
     only a link the check reads whole is deleted. */
  delivered.clear();
  std::string far = dir + "/" + std::string(1500, 'f');
  // The name is free again because the first open removed the link. A symbolic link needs no
  // existing target, so the 1500-character name is never created.
  ASSERT_EQ(symlink(far.c_str(), link.c_str()), 0);
  EXPECT_EQ(log.utOpenOutputFile(link.c_str(), 0), nullptr);
  EXPECT_EQ(lstat(link.c_str(), &st), 0) << "the link stays";
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].second, "BKA0385E Link " + link + " not removed.\n");
}

TEST_F(LogFileTest, ANewWrappingLogHasItsHeader)
{
  log.InitializeLogFile(10000, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  std::string path = dir + "/sub/dir/wrap.log";
  ASSERT_NE(log.utOpenOutputFile(path.c_str(), 0), nullptr) << "missing directories are made";
  EXPECT_EQ(log.isOpen, 1u);
  EXPECT_EQ(log.wrapping, 1u);
  std::string text = read("sub/dir/wrap.log");
  char product[64];
  // The product field is exactly 50 characters, padded or cut, which keeps the fields after it in
  // place.
  snprintf(product, sizeof product, "%-50.50s", vexoProductText);
  std::string firstLine = "LOGHEADERREC ";
  char offset[16];
  std::string rest = std::string("10000      ") + product + vexoBuildDateText() + "\n";
  // The header starts with 13 characters of tag and 12 of offset, hence 25. After it come the rest
  // of the line and one empty line, so the offset names the first byte of the end marker.
  snprintf(offset, sizeof offset, "%-12lu", (unsigned long)(25 + rest.size() + 1));
  EXPECT_EQ(text, firstLine + offset + rest + "\n" + "END OF DATA\n");
  // The next entry starts where the end marker stands and overwrites it.
  EXPECT_EQ(log.nextWrite, 25 + rest.size() + 1);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogFileTest, EntriesPastTheMaximumStartAgainAfterTheHeader)
{
  log.InitializeLogFile(2000, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  std::string path = dir + "/wrap.log";
  ASSERT_NE(log.utOpenOutputFile(path.c_str(), 0), nullptr);
  entries(log, 1, 40);
  std::string text = read("wrap.log");
  EXPECT_EQ(text.size(), 2000u) << "the log never grows past its maximum";
  size_t marker = text.find("*** CONTINUED ***\n");
  ASSERT_NE(marker, std::string::npos);
  EXPECT_EQ(text[1998], '*');
  EXPECT_EQ(text[1999], '\n');
  // The marker is 18 characters long, so the search starts right behind it. The star at 1998 and
  // the newline at 1999 close the log at its full 2000 bytes.
  EXPECT_EQ(text.find_first_not_of(' ', marker + 18), 1998u) << "blanks up to the star";
  // Characters 13 to 24 hold the offset field; after wrapping it still has to lead to the end
  // marker.
  unsigned long offset = std::stoul(text.substr(13, 12));
  EXPECT_EQ(text.compare(offset, 12, "END OF DATA\n"), 0);
  std::vector<int> nums = numbers(text);
  // The first number in the file belongs to the entry right after the header, where entry 1 stood
  // before the log wrapped.
  EXPECT_EQ(nums.front() > 1, true) << "the newest entries overwrote the oldest";
  EXPECT_NE(std::find(nums.begin(), nums.end(), 40), nums.end());

  /* Turning wrapping off: the entries, oldest first, in a plain log. */
  closeLog();
  // A maximum of 0 means no wrapping, so this open rewrites the log as a plain one.
  log.InitializeLogFile(0, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(log.utOpenOutputFile(path.c_str(), 0), nullptr);
  EXPECT_EQ(log.wrapping, 0u);
  std::vector<int> plain = numbers(read("wrap.log"));
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plain.back(), 40);
  for (size_t i = 1; i < plain.size(); ++i)
    EXPECT_EQ(plain[i], plain[i - 1] + 1) << "oldest first, none lost in between";
  EXPECT_EQ(read("wrap.log").find("LOGHEADERREC"), std::string::npos);
}

/* Turning wrapping off when the plain copy cannot take the log's place
   (here an append-only file, which rename may not replace): the open fails
   and the wrapping log stays as it was, never written to as a plain log. */
TEST_F(LogFileTest, AWrappingLogThatCannotBeReplacedIsLeftAsItWas)
{
  std::string path = dir + "/wrap.log";
  log.InitializeLogFile(2000, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(log.utOpenOutputFile(path.c_str(), 0), nullptr);
  entries(log, 1, 40);
  closeLog();
  std::string before = read("wrap.log");
  // This descriptor stays open because the flag is set and later cleared through it.
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The flags are read first and the append bit is added, so the file's other flags survive.
  // Setting the bit needs a privilege and support from the file system; without them the test is
  // skipped.
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
      (flags |= FS_APPEND_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)) {
    close(fd);
    GTEST_SKIP() << "no append-only files here";
  }
  delivered.clear();
  log.InitializeLogFile(0, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  EXPECT_EQ(log.utOpenOutputFile(path.c_str(), 0), nullptr);
  EXPECT_EQ(log.lastErrno, (uint32_t)EPERM);
  // The flag must go before TearDown, since an append-only file cannot be deleted.
  flags &= ~FS_APPEND_FL;
  EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
  close(fd);
  EXPECT_EQ(read("wrap.log"), before);
  ASSERT_FALSE(delivered.empty());
  EXPECT_EQ(delivered.back().second.compare(0, 15, "BKA0495E Cannot"), 0) << delivered.back().second;
  // The log must be alone in the directory, so a plain copy left behind by the failed replacement
  // would show up here.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string(), "wrap.log") << "no temporary left";
}

TEST_F(LogFileTest, ALargerMaximumKeepsEveryEntry)
{
  std::string path = dir + "/wrap.log";
  log.InitializeLogFile(5000, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(log.utOpenOutputFile(path.c_str(), 0), nullptr);
  entries(log, 1, 10);
  closeLog();
  log.InitializeLogFile(8000, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(log.utOpenOutputFile(path.c_str(), 0), nullptr);
  // These two entries must follow the first ten, which shows that the write position was carried
  // over into the enlarged log.
  entries(log, 11, 12);
  std::string text = read("wrap.log");
  // The maximum stands in the header from character 25 in a field ten wide, and has to change
  // along with the log.
  EXPECT_EQ(text.substr(25, 10), "8000      ");
  std::vector<int> nums = numbers(text);
  EXPECT_EQ(nums, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(LogFileTest, ASmallerMaximumKeepsTheNewestEntries)
{
  std::string path = dir + "/wrap.log";
  log.InitializeLogFile(8000, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(log.utOpenOutputFile(path.c_str(), 0), nullptr);
  entries(log, 1, 60);   /* wraps once */
  closeLog();
  log.InitializeLogFile(2000, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(log.utOpenOutputFile(path.c_str(), 0), nullptr);
  std::string text = read("wrap.log");
  EXPECT_LE(text.size(), 2000u);
  EXPECT_EQ(text.substr(25, 10), "2000      ");
  std::vector<int> nums = numbers(text);
  // Guards the call to back() and makes sure that more than a token few entries survived.
  ASSERT_GT(nums.size(), 5u);
  EXPECT_EQ(nums.back(), 60);
  for (size_t i = 1; i < nums.size(); ++i)
    EXPECT_EQ(nums[i], nums[i - 1] + 1);
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string(), "wrap.log") << "no temporary left";
  // Had the stream stayed on the replaced file, the log under this name would not grow to 2000
  // bytes.
  entries(log, 61, 100);
  EXPECT_EQ(read("wrap.log").size(), 2000u) << "the stream writes the log in its new place";
}

TEST_F(LogFileTest, APlainLogBecomesAWrappingLogAndKeepsItsLinesInTheSaveFile)
{
  write("plain.log", "one\ntwo\n");
  std::string path = dir + "/plain.log";
  char saveName[] = "plain.save";
  log.InitializeLogFile(4000, saveName, LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(log.utOpenOutputFile(path.c_str(), 0), nullptr);
  // The save name has no directory, so the old lines land next to the log.
  EXPECT_EQ(read("plain.save"), "one\ntwo\n");
  EXPECT_EQ(read("plain.log").substr(0, 13), "LOGHEADERREC ");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].second, "BKA0496I " + path + " becomes a wrapping log.\n");
}

/* A save file whose path does not fit is refused, never cut into the name
   of another file: the log and its lines stay as they were. */
TEST_F(LogFileTest, ASaveFileNameThatDoesNotFitIsRefused)
{
  std::string deep = dir;
  // Each step adds 101 characters, so the directory ends between 900 and 1000 long. The log's own
  // path still fits, but with a 200-character save name the path passes 1100.
  while (deep.size() < 900)
    deep += "/" + std::string(100, 'd');
  fs::create_directories(deep);
  std::string path = deep + "/plain.log";
  std::ofstream(path) << daysAgo(40) << " old\n" << daysAgo(0) << " today\n";
  std::string before = read(path.substr(dir.size() + 1));
  // 200 characters are valid for a single file name; it is the whole path that is too long.
  std::string saveName(200, 's');

  log.InitializeLogFile(4000, saveName.data(), LOG_NEVER_PRUNE, 'D', 0, 0);
  EXPECT_EQ(log.utOpenOutputFile(path.c_str(), 0), nullptr) << "becoming a wrapping log";
  EXPECT_EQ(log.lastErrno, (uint32_t)ENAMETOOLONG);
  closeLog();
  // The same error is handled differently here: converting to a wrapping log fails the open, while
  // a prune that cannot save its lines leaves the stream open and sets pruneFailed.
  log.InitializeLogFile(0, saveName.data(), 30, 'S', 0, 0);
  EXPECT_NE(log.utOpenOutputFile(path.c_str(), 0), nullptr) << "a failed prune keeps the log usable";
  EXPECT_EQ(log.lastErrno, (uint32_t)ENAMETOOLONG);
  EXPECT_EQ(log.pruneFailed, 1u);
  closeLog();

  EXPECT_EQ(read(path.substr(dir.size() + 1)), before);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(deep)) {
    EXPECT_EQ(e.path().filename().string(), "plain.log") << "no save file under a cut name";
    ++files;
  }
  // The count proves that the loop ran and met the log itself.
  EXPECT_EQ(files, 1u);
}

TEST_F(LogFileTest, PruningKeepsTheLinesWithinTheRetentionDays)
{
  // Each date text taken once: a second that passes meanwhile changes none.
  const std::string d40 = daysAgo(40), d31 = daysAgo(31), d20 = daysAgo(20), d0 = daysAgo(0);
  std::string lines = d40 + " old\n" + "undated line\n" + d31 + " older\n" + d20 + " recent\n" +
                      "continuation\n" + d40 + " late\n" + d0 + " today\n";
  write("plain.log", lines);
  write("victim", "untouched\n");
  ASSERT_EQ(symlink((dir + "/victim").c_str(), (dir + "/dpaprune.log").c_str()), 0);
  std::string path = dir + "/plain.log";
  log.InitializeLogFile(0, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(log.utOpenOutputFile(path.c_str(), 0), nullptr);
  EXPECT_EQ(read("plain.log"), lines) << "retention 10000 prunes nothing";
  closeLog();

  char saveName[] = "some/dir/pruned.save";
  log.InitializeLogFile(0, saveName, 30, 'S', 0, 0);
  ASSERT_NE(log.utOpenOutputFile(path.c_str(), 0), nullptr);
  EXPECT_EQ(log.pruneFailed, 0u);
  EXPECT_EQ(read("plain.log"), d20 + " recent\n" + "continuation\n" + d40 + " late\n" + d0 + " today\n");
  EXPECT_EQ(read("pruned.save"), d40 + " old\n" + "undated line\n" + d31 + " older\n")
      << "saved in the log's directory under the name's last part";
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string file = e.path().filename().string();
    EXPECT_TRUE(file.find("dpaprune.") != 0 || file == "dpaprune.log") << "no temporary left: " << file;
  }
  EXPECT_EQ(read("victim"), "untouched\n") << "a link at the old temporary name is never followed";
  fprintf(log.fileP, "appended\n");
  closeLog();
  EXPECT_NE(read("plain.log").find("today\nappended\n"), std::string::npos);
}

/* A save file that is asked for but cannot be opened stops the prune: the
   lines it would remove stay in the log, and the call says it failed. */
TEST_F(LogFileTest, APruneWhoseSaveFileCannotBeOpenedKeepsEveryLine)
{
  enum Plant { NOTHING, DIRECTORY, FIFO, OTHER_USERS };
  struct Row {
    const char* save;
    bool logHasDir;   /* the log's name holds its directory, else it is relative */
    Plant plant;      /* what is in place under the save file's name */
  };
  const Row rows[] = {
      {"sub/", false, NOTHING},   /* empty last part, log without directory */
      {"sub/", true, NOTHING},
      {"adir", true, DIRECTORY},
      {"adir", false, DIRECTORY},
      {"pipe", true, FIFO},
      {"theirs", true, OTHER_USERS},   /* another user's, in a directory all may write */
  };
  const std::string lines = daysAgo(40) + " old\n" + "undated line\n" + daysAgo(0) + " today\n";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.save) + (r.logHasDir ? " beside a full log path" : " beside a relative log"));
    write("plain.log", lines);
    std::string save = dir + "/" + r.save;
    if (r.plant == DIRECTORY) {
      ASSERT_TRUE(fs::create_directory(save));
    }
    if (r.plant == FIFO) {
      ASSERT_EQ(mkfifo(save.c_str(), 0600), 0);
    }
    if (r.plant == OTHER_USERS) {
      write(r.save, "their text\n");
      ASSERT_EQ(chown(save.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    }
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::string name = r.logHasDir ? dir + "/plain.log" : "plain.log";
    delivered.clear();
    FILE* fp = nullptr;
    int rc = log.utPruneFile(name.c_str(), r.save, fp, 30);
    ASSERT_EQ(chdir(cwd), 0);
    chmod(dir.c_str(), 0700);

    EXPECT_EQ(rc, -1);
    EXPECT_EQ(log.pruneFailed, 1u);
    EXPECT_EQ(read("plain.log"), lines) << "no line lost";
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].second.rfind("BKA0521E ", 0), 0u) << delivered[0].second;
    if (r.plant == OTHER_USERS) {
      EXPECT_EQ(read(r.save), "their text\n");
    }
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string file = e.path().filename().string();
      EXPECT_TRUE(file == "plain.log" || file == r.save) << "left behind: " << file;
    }
    fs::remove_all(save);
  }
}

/* Prunes path into "pruned.save" with files limited to limit bytes; true
   when the prune fails as a failed write of the save file. */
static bool pruneUnderSizeLimit(const std::string& path, rlim_t limit)
{
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = {limit, limit};
  setrlimit(RLIMIT_FSIZE, &lim);
  delivered.clear();
  DLogFile pruner;
  FILE* fp = nullptr;
  int rc = pruner.utPruneFile(path.c_str(), "pruned.save", fp, 30);
  return rc == -1 && pruner.pruneFailed == 1 && pruner.lastErrno == EFBIG &&
         delivered.size() == 1 && delivered[0].second.rfind("BKA0495E ", 0) == 0;
}

/* A save file that cannot take the pruned lines (its file system full; here
   the file size limit) stops the prune after the lines are read: the log
   keeps them and the save file is as it was. The limit is set in a child. */
TEST_F(LogFileTest, APruneWhoseSaveFileCannotBeWrittenKeepsEveryLine)
{
  const std::string lines = daysAgo(40) + " old\n" + "undated line\n" + daysAgo(0) + " today\n";
  write("plain.log", lines);
  const std::string earlier(4090, 's');   /* room for 6 bytes of the pruned lines */
  write("pruned.save", earlier);
  std::string path = dir + "/plain.log";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    _exit(pruneUnderSizeLimit(path, 4096) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the prune says it failed";
  EXPECT_EQ(read("plain.log"), lines) << "no line lost";
  EXPECT_EQ(read("pruned.save"), earlier) << "no part of the pruned lines saved twice later";
}

/* Without the marker messages in the catalog the logs use fixed texts (the
   markers are taken once per process, so this runs in a child). */
TEST_F(LogFileTest, MissingMarkerMessagesGiveFixedTexts)
{
  // SetUp has already loaded a catalog, so it is released before another one is started.
  nlterm();
  ASSERT_EQ(start("en_US", (cliType_t)5), 0);   /* the client catalog: no 489, 490 */
  std::string path = dir + "/wrap.log";
  // This style runs the test program again instead of just forking, so the child does not inherit
  // marker texts that an earlier test already took.
  GTEST_FLAG_SET(death_test_style, "threadsafe");   /* a fresh process */
  // The child reports through its exit code: 0 only if the open succeeded and both fixed texts are
  // in use.
  EXPECT_EXIT(
      {
        DLogFile wrap;
        wrap.InitializeLogFile(1000, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
        bool ok = wrap.utOpenOutputFile(path.c_str(), 0) != nullptr &&
                  strcmp(endOfDataText, "*** END OF DATA ***") == 0 &&
                  continuedText[0] == '\n' && strlen(continuedText) > 2 &&
                  continuedText[strlen(continuedText) - 1] == '\n' &&
                  read("wrap.log").find("*** END OF DATA ***\n") != std::string::npos;
        fclose(wrap.fileP);
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

/* Directories for a log: an existing one is success, missing parents are
   made however deep, and a file where a directory must be is an error. */
TEST_F(LogFileTest, BuildPathMakesMissingDirectoriesOnly)
{
  EXPECT_EQ(utBuildPath(dir.c_str()), 0) << "an existing directory";
  std::string deep = dir;
  // Each level adds just two characters, so this tests depth, 300 directories, rather than length.
  for (int i = 0; i < 300; ++i)
    deep += "/d";
  EXPECT_EQ(utBuildPath(deep.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(utBuildPath(deep.c_str()), 0) << "made already";

  write("file", "x");
  // A path that exists is not enough: it has to be a directory. The file must also keep its
  // content, as checked below.
  EXPECT_NE(utBuildPath((dir + "/file").c_str()), 0) << "a file is no directory";
  EXPECT_NE(utBuildPath((dir + "/file/sub").c_str()), 0) << "nor a parent";
  EXPECT_EQ(read("file"), "x");
  EXPECT_NE(utBuildPath(""), 0);
  EXPECT_NE(utBuildPath(nullptr), 0);

}

/* ---- Several processes writing one log ----------------------------------- */

namespace {

/* One line a writer process logs. */
std::string writerText(int writer, int line)
{
  char text[80];
  snprintf(text, sizeof text, "writer %d line %04d with some text to fill the line", writer, line);
  return text;
}

/* A pipe used as a gate: the processes that wait read until every holder of
   the write end has closed it. */
struct Gate {
  int fd[2] = {-1, -1};
  Gate() { EXPECT_EQ(pipe(fd), 0); }
  ~Gate() { closeWrite(); if (fd[0] >= 0) close(fd[0]); }
  void closeWrite() { if (fd[1] >= 0) close(fd[1]); fd[1] = -1; }
  void wait() { char c; while (read(fd[0], &c, 1) > 0) {} }
  void signal() { char c = 1; EXPECT_EQ(write(fd[1], &c, 1), 1); }
  void waitFor(int n) { char c; for (int i = 0; i < n && read(fd[0], &c, 1) == 1; ++i) {} }
};

/* The child's part: opens the log as the process's error log and logs the
   lines from..to-1 of this writer. */
int logLines(int writer, int from, int to)
{
  for (int i = from; i < to; ++i)
    if (LogMsg(writerText(writer, i).c_str()) <= 0)
      return 2;
  return 0;
}

bool openErrorLog(const std::string& path, unsigned wrapSize)
{
  errorLogFile.InitializeLogFile(wrapSize, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  return errorLogFile.utOpenOutputFile(path.c_str(), 0) != nullptr;
}

/* What the lines of a log hold: whole entries of each writer (in file
   order), empty lines and damaged lines (neither an entry nor one of the
   wrapping log's own lines). */
struct LogCensus {
  std::vector<std::vector<int>> lines;   /* per writer, the line numbers */
  size_t whole = 0, empty = 0, damaged = 0;
  std::string firstDamaged;

  size_t stampLen;                       /* "date time" before each text */

  LogCensus(int writers, size_t stamp) : lines((size_t)writers), stampLen(stamp) {}

  void add(const std::string& line, bool wrapping)
  {
    int writer = -1, number = -1, used = 0;
    size_t at = line.find(" writer ");
    if (at != std::string::npos &&
        sscanf(line.c_str() + at, " writer %d line %d%n", &writer, &number, &used) == 2 &&
        writer >= 0 && writer < (int)lines.size() && at == stampLen &&
        line.substr(at + 1) == writerText(writer, number)) {
      lines[(size_t)writer].push_back(number);
      ++whole;
      return;
    }
    if (line.empty()) {
      ++empty;
      return;
    }
    bool own = wrapping && (line.compare(0, 13, "LOGHEADERREC ") == 0 || line == "END OF DATA" ||
                            line == "*** CONTINUED ***" ||
                            line.find_first_not_of(' ') == std::string::npos ||
                            line.find_first_not_of(' ') == line.size() - 1);
    if (!own && damaged++ == 0)
      firstDamaged = line;
  }

  std::string summary() const
  {
    return std::to_string(whole) + " whole, " + std::to_string(damaged) + " damaged (first: \"" +
           firstDamaged + "\"), " + std::to_string(empty) + " empty";
  }
};

/* Forks n processes that run body(index) and exit with its result. */
template <class Body>
std::vector<pid_t> spawn(int n, Body body)
{
  std::vector<pid_t> kids;
  for (int i = 0; i < n; ++i) {
    pid_t pid = fork();
    if (pid == 0)
      _exit(body(i));
    EXPECT_GT(pid, 0);
    if (pid > 0)
      kids.push_back(pid);
  }
  return kids;
}

/* Waits for the writer processes; each must have ended with 0. */
void reap(const std::vector<pid_t>& kids)
{
  for (pid_t pid : kids) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }
}

std::vector<std::string> splitLines(const std::string& text)
{
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);)
    out.push_back(line);
  return out;
}

}  // namespace

struct WritersCase {
  const char* name;
  unsigned wrapSize;   /* 0: a plain log */
};

void PrintTo(const WritersCase& c, std::ostream* os)
{
  *os << c.name;
}

class LogFileWritersTest : public LogFileTest, public ::testing::WithParamInterface<WritersCase> {};

/* Eight processes log 2000 lines each into one log at once. Every line
   arrives whole; a plain log keeps them all, a wrapping log the newest, with
   no gap in any writer's lines. */
TEST_P(LogFileWritersTest, EveryLineOfEveryProcessArrivesWhole)
{
  const int writers = 8, count = 2000;
  const unsigned wrapSize = GetParam().wrapSize;
  std::string path = dir + "/shared.log";
  Gate go;
  std::vector<pid_t> kids = spawn(writers, [&](int w) {
    go.closeWrite();
    go.wait();
    return openErrorLog(path, wrapSize) ? logLines(w, 0, count) : 1;
  });
  go.closeWrite();
  reap(kids);

  std::string text = read("shared.log");
  LogCensus census(writers, daysAgo(0).size());
  if (wrapSize == 0) {
    for (const std::string& line : splitLines(text))
      census.add(line, false);
  } else {
    /* Oldest first: from the next-write offset to the end, then from the
       start up to it. */
    size_t offset = std::stoul(text.substr(13, 12));
    ASSERT_LE(offset, text.size());
    EXPECT_LE(text.size(), (size_t)wrapSize);
    for (const std::string& line : splitLines(text.substr(offset)))
      census.add(line, true);
    for (const std::string& line : splitLines(text.substr(0, offset)))
      census.add(line, true);
  }
  EXPECT_EQ(census.damaged, 0u) << census.summary();
  if (wrapSize == 0) {
    EXPECT_EQ(census.empty, 0u) << census.summary();
    EXPECT_EQ(census.whole, (size_t)(writers * count)) << census.summary();
  } else {
    EXPECT_GT(census.whole, 1000u) << census.summary();
  }
  for (int w = 0; w < writers; ++w) {
    const std::vector<int>& got = census.lines[(size_t)w];
    if (wrapSize == 0) {
      EXPECT_EQ(got.size(), (size_t)count) << "writer " << w << ": " << census.summary();
    }
    if (got.empty())
      continue;
    EXPECT_EQ(got.back(), count - 1) << "writer " << w << ": its newest line is kept";
    size_t gaps = 0;
    for (size_t i = 1; i < got.size(); ++i)
      gaps += got[i] != got[i - 1] + 1;
    EXPECT_EQ(gaps, 0u) << "writer " << w << ": lines lost or out of order; " << census.summary();
  }
}

INSTANTIATE_TEST_SUITE_P(Logs, LogFileWritersTest,
                         ::testing::Values(WritersCase{"plain", 0}, WritersCase{"wrapping", 400000}),
                         [](const ::testing::TestParamInfo<WritersCase>& info) {
                           return std::string(info.param.name);
                         });

/* A prune by one process while four others write the log: the lines the
   writers log during and after the prune all reach the pruned log. */
TEST_F(LogFileTest, APruneWhileOthersWriteLosesNoLine)
{
  const int writers = 4, count = 2000;
  std::string path = dir + "/shared.log";
  std::string old;
  for (int i = 0; i < 50; ++i)
    old += daysAgo(40) + " old line\n";
  write("shared.log", old);

  Gate go, half, resume;
  std::vector<pid_t> kids = spawn(writers, [&](int w) {
    go.closeWrite();
    resume.closeWrite();
    go.wait();
    int rc = openErrorLog(path, 0) ? logLines(w, 0, count / 2) : 1;
    half.signal();
    if (rc == 0)
      rc = logLines(w, count / 2, count * 3 / 4);   /* while the prune runs */
    resume.wait();
    if (rc == 0)
      rc = logLines(w, count * 3 / 4, count);       /* after it */
    return rc;
  });
  go.closeWrite();
  half.waitFor(writers);
  DLogFile pruner;
  pruner.InitializeLogFile(0, nullptr, 30, 'D', 0, 0);
  FILE* f = pruner.utOpenOutputFile(path.c_str(), 0);
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(pruner.pruneFailed, 0u);
  if (f)
    fclose(f);
  pruner.fileP = nullptr;
  resume.closeWrite();
  reap(kids);

  std::string text = read("shared.log");
  EXPECT_EQ(text.find("old line"), std::string::npos) << "the old lines were pruned";
  LogCensus census(writers, daysAgo(0).size());
  for (const std::string& line : splitLines(text))
    census.add(line, false);
  EXPECT_EQ(census.damaged + census.empty, 0u) << census.summary();
  EXPECT_EQ(census.whole, (size_t)(writers * count)) << census.summary();
  for (int w = 0; w < writers; ++w)
    EXPECT_EQ(census.lines[(size_t)w].size(), (size_t)count) << "writer " << w;
}

/* Turning wrapping off copies whole entries only. Here the first entry of
   the second pass and its end-of-data line end exactly where an entry of the
   first pass holds a date and time in its text: that rest of the entry reads
   like a dated line, yet is no entry. */
TEST_F(LogFileTest, TurningWrappingOffCopiesOnlyWholeEntries)
{
  std::string path = dir + "/wrap.log";
  const unsigned wrapSize = 3000;
  ASSERT_TRUE(openErrorLog(path, wrapSize));
  std::string stamp = daysAgo(0);
  size_t prefix = stamp.size() + 1;                  /* "date time " */
  size_t off = prefix + 11;                          /* the inner stamp, after "entry NNNN " */
  size_t first = off + stamp.size() + 6;             /* a line of the first pass */
  size_t eod = strlen(endOfDataText) + 1;
  size_t wrapper = first + off + 1 - eod;            /* the line that starts the second pass */
  ASSERT_GT(wrapper, prefix + 11);
  int n = 0;
  while (errorLogFile.nextWrite + wrapper + eod <= wrapSize - strlen(continuedText) - 1) {
    char text[32];
    snprintf(text, sizeof text, "entry %04d ", ++n);
    ASSERT_GT(LogMsg((text + stamp + " tail").c_str()), 0);
  }
  ASSERT_GT(n, 3);
  uint64_t before = errorLogFile.nextWrite;
  char text[32];
  snprintf(text, sizeof text, "entry %04d ", ++n);
  ASSERT_GT(LogMsg((text + std::string(wrapper - prefix - 12, 'w')).c_str()), 0);
  ASSERT_LT(errorLogFile.nextWrite, before) << "the entry started the second pass";
  fclose(errorLogFile.fileP);
  errorLogFile.fileP = nullptr;
  errorLogFile.isOpen = 0;

  ASSERT_TRUE(openErrorLog(path, 0));
  fclose(errorLogFile.fileP);
  errorLogFile.fileP = nullptr;
  errorLogFile.isOpen = 0;
  std::vector<std::string> lines = splitLines(read("wrap.log"));
  ASSERT_FALSE(lines.empty());
  std::vector<int> nums;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.compare(prefix, 6, "entry "), 0) << "not a whole entry: " << line;
    if (line.size() > prefix + 10)
      nums.push_back(atoi(line.c_str() + prefix + 6));
  }
  EXPECT_EQ(nums.back(), n);
  for (size_t i = 1; i < nums.size(); ++i)
    EXPECT_EQ(nums[i], nums[i - 1] + 1) << "oldest first, none lost";
}

/* A path whose directory part is a regular file holds no link: it is an
   open failure that says why, and the file is left alone. */
TEST_F(LogFileTest, APathBelowAFileIsAnOpenFailure)
{
  write("file", "x");
  for (const char* name : {"file/x.log", "file/sub/x.log"}) {
    SCOPED_TRACE(name);
    delivered.clear();
    std::string path = dir + "/" + name;
    log.InitializeLogFile(0, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
    EXPECT_EQ(log.utOpenOutputFile(path.c_str(), 0), nullptr);
    EXPECT_EQ(log.lastErrno, (uint32_t)ENOTDIR);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].second, "BKA0488E Cannot open " + path + " (20: Not a directory).\n");
  }
  EXPECT_EQ(read("file"), "x");
}

/* A log that another user made beforehand in a directory anyone may write
   is an open failure, and stays as it was. */
TEST_F(LogFileTest, ALogPlantedByAnotherUserIsNotOpened)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a file to another user";
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  write("planted.log", "theirs\n");
  std::string path = dir + "/planted.log";
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  log.InitializeLogFile(0, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  EXPECT_EQ(log.utOpenOutputFile(path.c_str(), 0), nullptr);
  EXPECT_EQ(log.lastErrno, (uint32_t)EACCES);
  ASSERT_FALSE(delivered.empty());
  EXPECT_EQ(delivered[0].second.compare(0, 20, "BKA0488E Cannot open"), 0) << delivered[0].second;
  EXPECT_EQ(read("planted.log"), "theirs\n");
}
