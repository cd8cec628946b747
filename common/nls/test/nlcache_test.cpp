/* Retrieval: the two caches of recently used messages and the decoding of
   catalog entries, damaged ones included. */
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include "nls/test/nlstest.h"

static nlsMsg* getMsg(nlsObject_t* o, unsigned num)
{
  pkAcquireMutexNested(nls_mutex);
  nlsMsg* m = o->GetMsg(num);
  pkReleaseMutexNested(nls_mutex);
  return m;
}

TEST_F(NlsTest, CacheKeepsTheTenMostRecentlyUsed)
{
  ASSERT_EQ(start("en_US"), 0);
  for (unsigned n = 1; n <= 11; ++n)
    ASSERT_NE(getMsg(o, n), nullptr) << n;
  EXPECT_EQ(ring(o->natCacheP), (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
  getMsg(o, 2);
  EXPECT_EQ(ring(o->natCacheP), (std::vector<int>{2, 11, 10, 9, 8, 7, 6, 5, 4, 3}));
  getMsg(o, 12);
  EXPECT_EQ(ring(o->natCacheP), (std::vector<int>{12, 2, 11, 10, 9, 8, 7, 6, 5, 4}));
  /* Every entry is linked both ways. */
  nlsMsg* m = o->natCacheP;
  for (int i = 0; i < 10; ++i, m = m->next)
    EXPECT_EQ(m->next->prev, m);
  EXPECT_TRUE(ring(o->engCacheP).empty());
}

TEST_F(NlsTest, EnglishRequestsUseTheirOwnCache)
{
  ASSERT_EQ(start(), 0);
  o->useEnglish = 1;
  nlsMsg* eng = getMsg(o, 121);
  EXPECT_EQ(o->useEnglish, 0u) << "one request only";
  nlsMsg* nat = getMsg(o, 121);
  ASSERT_NE(eng, nullptr);
  ASSERT_NE(nat, nullptr);
  EXPECT_NE(eng, nat);
  EXPECT_STREQ(eng->text + 1, "English text");
  EXPECT_STREQ(nat->text + 1, "Deutscher Text");
  EXPECT_EQ(ring(o->engCacheP), std::vector<int>{121});
  EXPECT_EQ(ring(o->natCacheP), std::vector<int>{121});
}

/* Entries as the catalog holds them, and what the decoder makes of them. */
TEST_F(NlsTest, EntriesAreDecoded)
{
  ASSERT_EQ(start("en_US"), 0);
  struct Case {
    unsigned num;
    int severity;
    std::string text;      /* stored text */
    const char* response;
  } cases[] = {
    {106, 4, "BKA0106I \001Hello", "yn"},               /* response split off */
    {107, 4, "BKA0107I \001Ab\022cdefghi", ""},         /* 8 from the end: text */
    {108, 1, "\001trace text", ""},                     /* T: no id */
    {111, 6, "BKA2534E \001Five digits", ""},           /* five digits: one dropped */
    {100, 4, "BKA0100I \001Count is %d", ""},
  };
  for (const Case& c : cases) {
    nlsMsg* m = getMsg(o, c.num);
    ASSERT_NE(m, nullptr) << c.num;
    EXPECT_EQ(m->severity, c.severity) << c.num;
    EXPECT_EQ(std::string(m->text, m->textLen), c.text) << c.num;
    EXPECT_STREQ(m->response, c.response) << c.num;
  }
  EXPECT_TRUE(delivered.empty());

  /* A compiled body keeps its whole length: zero bytes from position 9 on. */
  nlsMsg* m = getMsg(o, 102);
  ASSERT_NE(m, nullptr);
  const char compiled[] = "BKA0102I \0\1\1\1\1\2\1\0\0\0%s\0\0\1%d\0File \0 has \0 bytes";
  ASSERT_EQ(m->textLen, sizeof compiled - 1);
  EXPECT_EQ(memcmp(m->text, compiled, sizeof compiled - 1), 0);

  char response[NLS_RESPONSE_SIZE] = "x";
  EXPECT_EQ(nlresponse(106, response), 0);
  EXPECT_STREQ(response, "yn");
  EXPECT_EQ(nlGetMsgSev(108), 1);
  EXPECT_EQ(nlGetMsgSev(9999), 255);
}

/* A damaged or unknown entry is reported and never cached; the process
   goes on. */
TEST_F(NlsTest, DamagedEntriesAreReportedAsCorrupted)
{
  ASSERT_EQ(start("en_US"), 0);
  for (unsigned num : {109u, 112u, 113u, 114u, 115u, 116u, 117u, 118u, 128u, 129u}) {
    delivered.clear();
    EXPECT_EQ(getMsg(o, num), nullptr) << num;
    ASSERT_EQ(delivered.size(), 1u) << num;
    EXPECT_EQ(delivered[0].first, 6);
    EXPECT_EQ(delivered[0].second.rfind("BKC9999E nlcache.cpp(", 0), 0u) << delivered[0].second;
    EXPECT_NE(delivered[0].second.find(": Message No " + std::to_string(num) + " is corrupted.\n"),
              std::string::npos) << delivered[0].second;
    EXPECT_EQ(format((int)num), "");
  }
  EXPECT_TRUE(ring(o->natCacheP).empty());

  delivered.clear();
  EXPECT_EQ(getMsg(o, 110), nullptr) << "M is no message";
  EXPECT_TRUE(delivered.empty());

  EXPECT_EQ(getMsg(o, 4242), nullptr);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_NE(delivered[0].second.find(": Message No 4242 could not be found.\n"), std::string::npos);
}

TEST_F(NlsTest, NothingIsAnsweredBeforeTheStart)
{
  char response[NLS_RESPONSE_SIZE];
  EXPECT_EQ(nlresponse(106, response), -1);
  EXPECT_EQ(nlGetMsgSev(106), 6);
  EXPECT_EQ(format(1), "");
}

TEST(PseudoNull, RestoresZeroBytesByTheRules)
{
  /* A template body: every DLE. */
  char t1[] = "\001a\020b";
  ReplacePseudoNull(t1, 4);
  EXPECT_EQ(memcmp(t1, "\001a\0b", 4), 0);
  /* Otherwise bytes 1 to 3 only under the mask in byte 1, the rest always. */
  char t2[] = "\020\012\020\020\020x\020";   /* mask 0x0a: bits 8 and 2 */
  ReplacePseudoNull(t2, 7);
  EXPECT_EQ(memcmp(t2, "\0\012\020\0\0x\0", 7), 0);
}

/* Threads share the caches: every lookup runs under the message system's
   mutex, so texts stay whole while entries are evicted and read again. */
TEST_F(NlsTest, ThreadsShareTheCaches)
{
  ASSERT_EQ(start("en_US"), 0);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 500; ++i) {
        int num = 1 + (i * 7 + t) % 12;   /* 12 numbers through 10 places */
        if (format(num) != "Message " + std::to_string(num))
          ++wrong;
        if (format(100, i) != "BKA0100I Count is " + std::to_string(i))
          ++wrong;
      }
    });
  for (std::thread& th : threads)
    th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ring(o->natCacheP).size(), 10u);
}
