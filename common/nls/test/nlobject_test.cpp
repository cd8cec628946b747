/* The message object and the opening of the catalogs: output routines, the
   argument checks of nlinit, the language rules and the fallback to English. */
#include <string>
#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "nls/test/nlstest.h"

// Follows the message object from creation through start, stop and destruction, and checks which
// catalog a language name or client type leads to. newNlsGlobalObject must come before nlinit,
// because it installs the output routines that reports go through; the fixture's start does both.
// Results are read from the object's fields, from dpaLocale and from the texts that the recording
// routines put into delivered. Some tests call openCat directly to see its return code and handle
// without a whole start.
static nlsOutput_t given = recordOutput<3>;

TEST_F(NlsTest, NullOutputRoutinesBecomeTheDefault)
{
  nlsOutput_t callbacks[NLS_SEVERITIES];
  // Every slot first gets a routine other than the default, so a default found later in slots 2
  // and 7 can only have replaced the null.
  for (nlsOutput_t& c : callbacks)
    c = given;
  callbacks[2] = callbacks[7] = nullptr;
  o = newNlsGlobalObject(callbacks, 0);
  for (int i = 0; i < NLS_SEVERITIES; ++i)
    EXPECT_EQ(o->msgOutCallbacks[i], (i == 2 || i == 7) ? outDeflt : given) << i;
  EXPECT_STREQ(o->msgPrefix, "BKC");
  EXPECT_EQ(o->atLineStart, 1u);
  // A second creation without a destruction sets the table again: the routines given before are
  // gone from all slots.
  o = newNlsGlobalObject(nullptr, 0);
  for (int i = 0; i < NLS_SEVERITIES; ++i)
    EXPECT_EQ(o->msgOutCallbacks[i], outDeflt) << i;
}

TEST_F(NlsTest, RefusedNamesLeaveTheMessageSystemAsItWas)
{
  // Only the object is created, not started. With the recorders in place, an empty delivered
  // proves that a refusal is told by the return code alone.
  o = newNlsGlobalObject(recorders, 0);
  std::string longName(1280, 'x');
  std::string name1279(1279, 'x');
  EXPECT_EQ(nlinit("", 10, "e.log", NLS_TEST_DIR, "s.log", 0, 'D', 100, 'S', ctCLUtlAppl, 1, 1, 1,
                   nullptr, "vexo.cat"), NLS_RC_START_FAILED);
  EXPECT_EQ(nlinit(nullptr, 10, "e.log", NLS_TEST_DIR, "s.log", 0, 'D', 100, 'S', ctCLUtlAppl, 1,
                   1, 1, nullptr, "vexo.cat"), NLS_RC_START_FAILED);
  EXPECT_EQ(nlinit(longName.c_str(), 10, "e.log", NLS_TEST_DIR, "s.log", 0, 'D', 100, 'S',
                   ctCLUtlAppl, 1, 1, 1, nullptr, "vexo.cat"), NLS_RC_START_FAILED);
  EXPECT_EQ(nlinit("vexo.cat", 10, "e.log", NLS_TEST_DIR, longName.c_str(), 0, 'D', 100, 'S',
                   ctCLUtlAppl, 1, 1, 1, nullptr, "vexo.cat"), NLS_RC_START_FAILED);
  // A refusal comes before any lasting step: the object is not marked started and no mutex is left
  // behind.
  EXPECT_EQ(o->started, 0u);
  EXPECT_EQ(nls_mutex, nullptr);
  EXPECT_TRUE(delivered.empty());
}

/* openCat with each form of language name: direct, code set cut off,
   two letters through the table, unknown two letters as en_US. */
TEST_F(NlsTest, LanguageNamesFindTheirCatalogDirectory)
{
  ASSERT_EQ(start(), 0);
  struct Case { const char* lang; int rc; const char* text; } cases[] = {
    {"de_DE",       0, "Deutscher Text"},
    {"de_DE.UTF-8", 0, "Deutscher Text"},
    {"fr",          0, "Texte français"},
    {"xx",          0, "English text"},
    {"zh_TW.BIG5",  0, "Zh_TW text"},
    {"it_IT",       2, nullptr},        /* no such directory */
    {"../en_US",    2, nullptr},        /* no plain name: never a path */
    {"..",          2, nullptr},
    {"en_US/..",    2, nullptr},
  };
  for (const Case& c : cases) {
    // The handle starts as the failure value of catopen, so a refused name must leave the caller
    // with a value that cannot be taken for an open catalog.
    nl_catd catalog = (nl_catd)-1;
    EXPECT_EQ(o->openCat(NLS_TEST_DIR, c.lang, "vexo.cat", catalog), c.rc) << c.lang;
    if (c.rc == 0) {
      // catgets returns the stored entry undecoded, so the expected text still has the id and the
      // byte 1 before the message text.
      EXPECT_STREQ(catgets(catalog, 1, 121, "none"), (std::string("BKA0121Z \001") + c.text).c_str())
          << c.lang;
      catclose(catalog);
    } else {
      EXPECT_EQ(catalog, (nl_catd)-1) << c.lang;
    }
  }
  nl_catd catalog;
  EXPECT_EQ(o->openCat(NLS_TEST_DIR, "it_IT", "vexo.cat", catalog), 2);
  EXPECT_STREQ(o->natReposName, NLS_TEST_DIR "/it_IT/vexo.cat") << "the last path tried";
  // 1270 characters and the 15 of "/en_US/vexo.cat" make a path of 1285; it fails with the same 2
  // as a missing directory.
  std::string longDir(1270, 'd');
  EXPECT_EQ(o->openCat(longDir.c_str(), "en_US", "vexo.cat", catalog), 2);
}

/* The catalog directory comes from the option file (DPAI_ORC_DIR): a FIFO,
   a directory or a device in a catalog's place is no catalog, found at once
   and never waited on. Each open runs in a child that an alarm ends. */
TEST_F(NlsTest, ACatalogThatIsNoRegularFileIsRefusedWithoutWaiting)
{
  char tmpl[] = "/tmp/vxnlscatXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  ASSERT_EQ(mkdir((dir + "/en_US").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/de_DE").c_str(), 0700), 0);
  // A plain open of a FIFO for reading blocks until a writer comes, and none comes here.
  ASSERT_EQ(mkfifo((dir + "/en_US/vexo.cat").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir + "/de_DE/vexo.cat").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "/en_US/dev.cat").c_str()), 0);
  o = newNlsGlobalObject(recorders, 0);
  // The four pairs give a FIFO, a link to an endless device, a directory and, for de_DE/dev.cat,
  // no file at all; the result must be 2 for each.
  for (const char* lang : {"en_US", "de_DE"}) {
    for (const char* file : {"vexo.cat", "dev.cat"}) {
      // Flushed before the fork, so that the child does not inherit pending output and print it a
      // second time.
      fflush(stdout);
      pid_t pid = fork();
      if (pid == 0) {
        // SIGALRM kills a child that hangs. WIFEXITED is then false, which tells a wait from a
        // wrong result, reported as exit status 1.
        alarm(10);
        nl_catd catalog = (nl_catd)-1;
        // _exit skips the exit handlers and stream flushing that belong to the parent's test run.
        _exit(o->openCat(dir.c_str(), lang, file, catalog) == 2 && catalog == (nl_catd)-1 ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status)) << lang << "/" << file << ": the open waited";
      EXPECT_EQ(WEXITSTATUS(status), 0) << lang << "/" << file;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST_F(NlsTest, NationalCatalogComesFromTheLocale)
{
  ASSERT_EQ(start("de_DE.UTF-8"), 0);
  EXPECT_EQ(o->started, 1u);
  EXPECT_EQ(format(121), "Deutscher Text");
  EXPECT_EQ(formatEnglish(121), "English text");
  EXPECT_TRUE(delivered.empty());
}

TEST_F(NlsTest, MissingEnglishCatalogFailsTheStart)
{
  EXPECT_EQ(start("de_DE", ctCLUtlAppl, "vexo.cat", "nosuch.cat"), NLS_RC_START_FAILED);
  // The started flag does not tell whether messages can be read: it is 1 here, yet format gives an
  // empty text.
  EXPECT_EQ(o->started, 1u) << "started even after a failed catalog start";
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, 6);
  EXPECT_EQ(delivered[0].second, "BKC0101E Unable to open English message repository 'nosuch.cat'.\n");
  EXPECT_EQ(format(1), "") << "no catalog usable";
}

TEST_F(NlsTest, MissingNationalCatalogFallsBackToEnglish)
{
  // With an empty locale the directory comes from Language, so the expected path is built from it
  // and not fixed. The start still returns 0, since English can stand in.
  ASSERT_EQ(start("", ctCLUtlAppl, "national.cat", "vexo.cat"), 0);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, 5);
  EXPECT_EQ(delivered[0].second, std::string("BKC0102W Unable to open the message repository ") +
                                      NLS_TEST_DIR + "/" + Language +
                                      "/national.cat. The American English repository will be "
                                      "used instead.\n");
  EXPECT_STREQ(dpaLocale, "en_US");
  EXPECT_EQ(format(121), "English text");
}

TEST_F(NlsTest, QueryOnlyClientsInTheCLocaleUseEnglish)
{
  /* Type 9 reads the agent catalog; type 4, like every type but 9 to 11,
     the storage client's. */
  struct { cliType_t type; int num; const char* text; } cases[] = {
    {ctUtlAppl, 121, "English text"},
    {ctCLAPI, 1, "client catalog"},
  };
  for (auto& c : cases) {
    ASSERT_EQ(start("", c.type), 0) << c.type;
    EXPECT_STREQ(dpaLocale, "en_US") << c.type;
    EXPECT_EQ(format(c.num), c.text) << c.type;
    EXPECT_TRUE(delivered.empty());
    // The stop is needed between rounds: a start on a running system would keep the catalogs of
    // the previous type.
    nlterm();
  }
}

TEST_F(NlsTest, OtherClientTypesReadTheStorageClientCatalog)
{
  // start names vexo.cat for both catalogs, but for this type the name is replaced by the default
  // one.
  ASSERT_EQ(start("en_US", (cliType_t)5), 0);
  EXPECT_STREQ(o->engReposName, NLS_DEFAULT_REPOS);
  EXPECT_EQ(format(1), "client catalog");
}

TEST_F(NlsTest, RestartReopensTheCatalogsAndEmptiesTheCaches)
{
  ASSERT_EQ(start(), 0);
  format(1);
  formatEnglish(1);
  EXPECT_EQ(ring(o->natCacheP).size(), 1u);
  EXPECT_EQ(ring(o->engCacheP).size(), 1u);
  nlterm();
  EXPECT_EQ(nls_mutex, nullptr);
  EXPECT_EQ(o->started, 0u);
  EXPECT_EQ(format(1), "") << "nothing while stopped";
  // Calling nlinit alone, without the object creation and locale setting in start, shows that the
  // same object can start again and still finds de_DE in dpaLocale.
  ASSERT_EQ(nlinit("vexo.cat", 10, "e.log", NLS_TEST_DIR, "s.log", 0, 'D', 100, 'S', ctCLUtlAppl,
                   1, 1, 1, nullptr, "vexo.cat"), 0);
  EXPECT_TRUE(ring(o->natCacheP).empty());
  EXPECT_TRUE(ring(o->engCacheP).empty());
  EXPECT_EQ(format(1), "Nachricht 1");
  /* A second start without a stop keeps the catalogs. */
  EXPECT_EQ(nlinit("other.cat", 10, "e.log", "/nonexistent", "s.log", 0, 'D', 100, 'S',
                   ctCLUtlAppl, 1, 1, 1, nullptr, "vexo.cat"), 0);
  EXPECT_EQ(format(1), "Nachricht 1");
}

/* The shutdown's stop and destruction leave no message behind: after an
   unload nothing could free it. */
TEST_F(NlsTest, DestructionEmptiesTheCaches)
{
  ASSERT_EQ(start(), 0);
  format(1);
  formatEnglish(1);
  // The object is read after its destruction, so destroyNlsGlobalObject must leave its storage
  // valid. TearDown relies on that too, and it repeats both calls, which must therefore bear a
  // second run.
  nlterm();
  destroyNlsGlobalObject();
  EXPECT_TRUE(ring(o->natCacheP).empty());
  EXPECT_TRUE(ring(o->engCacheP).empty());
  EXPECT_EQ(o->errorLogName, nullptr);
}
