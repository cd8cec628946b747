// The agent's trace front end with a real trace file: the memory functions'
// lines, enabling classes and test flags through the agent's tables, the
// start of tracing, and the trace lines of the call timing and the platform
// helpers.
#include <stdint.h>
#include <string.h>

#include "common/agtmem.h"
#include "common/baseapi.h"
#include "common/psunix.h"
#include "common/test/tracefile.h"
#include "thrd/vxthread.h"

// AddressSanitizer reads its options from this hook at startup. By default it ends the process
// when a request is too large to serve; with this option malloc, realloc and calloc answer NULL,
// which the SIZE_MAX cases below need in order to reach their "Failed to" lines.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// The attribute has a declaration of its own because GCC does not accept it in this place on a
// function definition. It makes the compiler check the arguments from the second on against the
// format.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Builds an expected line whose pointer, size or id is known only at run time. vsnprintf keeps at
// most 511 characters, so a longer expectation would be cut and could not match in full.
std::string fmt(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

}  // namespace

using MemoryTrace = AgentTraceFile;

// Each call passes a line number of its own, so an expected line can come from no other call. The
// final check for empty text relies on newText() returning only what was written since it was last
// called.
TEST_F(MemoryTrace, EveryCaseWritesItsLine) {
  ASSERT_EQ(trc->trEnable("MEM", 1), 0u);
  const char* f = "caller.cpp";

  EXPECT_EQ(agtMalloc(f, 11, 0), nullptr);
  EXPECT_EQ(count(newText(), "ERROR: Tried to MALLOC() <0> bytes in ==> caller.cpp(11).\n"), 1u);

  EXPECT_EQ(agtMalloc(f, 12, SIZE_MAX), nullptr);
  EXPECT_EQ(count(newText(), fmt("ERROR: Failed to malloc() <%zu> bytes ==> caller.cpp(12).\n", (size_t)SIZE_MAX)), 1u);

  void* p = agtMalloc(f, 13, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(count(newText(), fmt("MALLOC()ed <16> bytes at address: <%p> in ==> caller.cpp(13).\n", p)), 1u);

  // The address of a NULL pointer is passed, not a NULL address: agtRealloc takes a pointer to the
  // caller's pointer.
  void* none = nullptr;
  EXPECT_EQ(agtRealloc(f, 14, &none, 32), nullptr);
  EXPECT_EQ(count(newText(), "ERROR: Tried to REALLOC() <32> bytes with NULL pointer in ==> caller.cpp(14).\n"), 1u);

  // The failed call must leave p as it was, because the next step grows the same block through &p.
  EXPECT_EQ(agtRealloc(f, 15, &p, SIZE_MAX), nullptr);
  EXPECT_EQ(count(newText(), fmt("ERROR: Failed to realloc() <%zu> bytes in ==>  caller.cpp(15).\n", (size_t)SIZE_MAX)), 1u);

  void* q = agtRealloc(f, 16, &p, 64);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(count(newText(), fmt("REALLOC()ed memory to <64> bytes at address: <%p> in ==> caller.cpp(16).\n", q)), 1u);

  // Count and size are both zero here, which fixes the order of the checks: the count is tested
  // first and ends the call.
  EXPECT_EQ(agtCalloc(f, 17, 0, 0), nullptr);
  std::string text = newText();
  EXPECT_EQ(count(text, "ERROR: Tried to CALLOC() <0> elements in ==> caller.cpp(17).\n"), 1u);
  EXPECT_EQ(count(text, "elements of size"), 0u);  // only the count line

  EXPECT_EQ(agtCalloc(f, 18, 3, 0), nullptr);
  EXPECT_EQ(count(newText(), "ERROR: Tried to CALLOC() elements of size <0> in ==> caller.cpp(18).\n"), 1u);

  // (SIZE_MAX / 2) * 4 does not fit in size_t, so the allocation has to fail instead of serving a
  // wrapped, smaller size.
  EXPECT_EQ(agtCalloc(f, 19, SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(count(newText(), fmt("ERROR: Failed to calloc() <%zu> elements of size <4> in ==> caller.cpp(19).\n",
                                 (size_t)(SIZE_MAX / 2))),
            1u);

  void* z = agtCalloc(f, 20, 3, 8);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(count(newText(), fmt("CALLOC()ed <3> elements of size <8> at address <%p> in ==> caller.cpp(20).\n", z)), 1u);

  // The expected text is built before the call because agtFree sets z to NULL, after which the
  // address could no longer be printed. The next agtFree on z uses that NULL to get the error
  // line.
  std::string freed = fmt("FREE()ing memory at address <%p> in ==> <NULL>(21).\n", z);
  agtFree(&z, nullptr, 21);  // a NULL file shows as <NULL>
  EXPECT_EQ(count(newText(), freed), 1u);
  agtFree(&z, f, 22);
  EXPECT_EQ(count(newText(), "ERROR: Tried to free NULL pointer in ==> caller.cpp(22).\n"), 1u);
  agtFree(&p, f, 23);

  // With the class off nothing is written.
  ASSERT_EQ(trc->trEnable("-MEM", 1), 0u);
  // Discards what freeing p wrote while the class was still on; otherwise the check for empty text
  // below would see it.
  newText();
  void* r = agtMalloc(f, 24, 8);
  agtFree(&r, f, 25);
  EXPECT_EQ(newText(), "");
}

TEST_F(MemoryTrace, LinesCarryPrefixProcessAndThread) {
  ASSERT_EQ(trc->trEnable("NLS", 1), 0u);
  // One call writes both an Enter and an Exit line under NLS, which is enough to examine the
  // prefix. The argument does not matter to the lines expected.
  getNullString("x");
  std::string text = newText();
  EXPECT_EQ(count(text, "Enter getNullString( char* )\n"), 1u);
  EXPECT_EQ(count(text, "Exit getNullString( char* )\n"), 1u);
  // trBegin enabled PID and TID for every later line.
  EXPECT_NE(text.find(fmt("[%.6u] ", (unsigned)getpid())), std::string::npos) << text;
  // The thread id is printed plain, while the process id above is zero-filled to six digits:
  // process 42 shows as [000042], thread 42 as [42].
  EXPECT_NE(text.find(fmt("[%u] ", psThreadSelf())), std::string::npos) << text;
  EXPECT_NE(text.find("agttrace.cpp"), std::string::npos) << text;  // the source position
  EXPECT_EQ(text.find("Tracing started for:"), std::string::npos);  // no start block
}

class StartBlock : public AgentTraceFile {
  // Returning 1 asks for the start block; the test above shows that the plain fixture writes none.
  int banner() override { return 1; }
};

TEST_F(StartBlock, BannerWritesTheStartBlock) {
  // The body starts no tracing itself, so the block was written before it ran. The whole file is
  // therefore searched, not just the new text.
  std::string all = allText();
  const std::string eq(59, '='), dash(59, '-');
  EXPECT_NE(all.find("\n" + eq + "\nTracing started for:\n" + dash + "\n"), std::string::npos) << all;
  EXPECT_NE(all.find("       Application Client :   VEX Oracle SUN\n"), std::string::npos);
  EXPECT_NE(all.find("              VEX Version :   5.5.2.1\n"), std::string::npos);
  EXPECT_NE(all.find("        Base Code Version :   Version 5, Release 5, Level0.5  \n"), std::string::npos);
  // Only the label is compared, since the value after it depends on the build.
  EXPECT_NE(all.find("          Build Date/Time :   "), std::string::npos);
}

using AgentEnable = AgentTraceFile;

// Switches on one aggregate at a time and compares the flag of each row in the agent's table with
// the expected state. The lower-case "detailed" must act like "DETAILED".
TEST_F(AgentEnable, AggregatesOfTheAgentTables) {
  const char* service_off[] = {"NLS",        "THREAD",   "SORTLINKEDLIST", "PERFORMANCE", "LINKEDLIST",
                               "BUFFRING",   "MUTEX",    "TRACE",          "MEM"};
  auto isOff = [&](const char* n) {
    for (const char* o : service_off)
      if (strcmp(o, n) == 0) return true;
    return false;
  };
  struct Case {
    const char* names;
    bool service;
  } cases[] = {{"DETAILED", false}, {"SERVICE", true}, {"detailed", false}};
  for (const Case& c : cases) {
    // Clears the flags left by the previous case and by the start of tracing. Without this a class
    // still on from DETAILED could pass for one that SERVICE had switched on.
    for (const TrClass* r = vexTrcClassTable; r->name; ++r) *r->flag = false;
    ASSERT_EQ(trc->trEnable(c.names, 1), 0u);
    for (const TrClass* r = vexTrcClassTable; r->name; ++r) {
      // TIMESTAMP and PREFIX stay off under both aggregates although their member lists begin with
      // ALL. With SERVICE the names in service_off stay off too: API is expected on and MEM off,
      // while DETAILED expects both on.
      bool expect = strcmp(r->name, "TIMESTAMP") != 0 && strcmp(r->name, "PREFIX") != 0 &&
                    !(c.service && isOff(r->name));
      EXPECT_EQ(*r->flag, expect) << c.names << ": " << r->name;
    }
  }
}

TEST_F(AgentEnable, UnknownNameEndsTheList) {
  // Names are taken from left to right. API takes effect, BOGUS ends the list, and ORCLEVEL1 is
  // not reached, yet the result is still 0; a caller cannot tell from it that a name was unknown.
  ASSERT_EQ(trc->trEnable("API BOGUS ORCLEVEL1", 1), 0u);
  EXPECT_TRUE(TR_API);
  EXPECT_FALSE(TR_ORCLEVEL1);
  // The shared byte: enabling by the agent's table is enabling the common class.
  EXPECT_TRUE(*ClassTable[FindSimple("API", ClassTable)].flag);
  // The minus applies to its own name only: API goes off, and ORCLEVEL1 after it goes on.
  ASSERT_EQ(trc->trEnable("-API ORCLEVEL1", 1), 0u);
  EXPECT_FALSE(TR_API);
  EXPECT_TRUE(TR_ORCLEVEL1);
}

TEST_F(AgentEnable, TestFlags) {
  // A number after the colon becomes the flag's value, so ORACLEDELAY:200 gives set 1 and value
  // 200. Unlike trEnable, this call answers -1 for an unknown name, and also for a number with
  // other characters behind it, such as 5x.
  EXPECT_EQ(trc->trTestEnable("ORACLEDELAY:200 BUFFERORACLEDATA:4"), 0);
  EXPECT_EQ(TEST_ORACLEDELAY.set, 1);
  EXPECT_EQ(TEST_ORACLEDELAY.value, 200);
  EXPECT_EQ(TEST_BUFFERORACLEDATA.value, 4);
  EXPECT_EQ(trc->trTestEnable("ORACLEDATA:5x"), -1);
  EXPECT_EQ(trc->trTestEnable("NOSUCHFLAG"), -1);
  // A flag needs no value, and its name is matched without regard to case.
  EXPECT_EQ(trc->trTestEnable("syncdbnorman"), 0);
  EXPECT_EQ(TEST_SYNCDBNORMAN.set, 1);
  // The flags are globals that outlive the test, so they are put back to zero for whatever runs
  // next. The text is heap memory and must be freed before its pointer is overwritten; free
  // accepts NULL for flags without text.
  for (const TestClass* t = vexClassTable; t->name; ++t) {
    free(t->flag->text);
    *t->flag = TestFlag{0, 0, nullptr};
  }
}

namespace {
// The overrides do nothing but report success, so the trace lines of a timed call come from the
// base class alone.
class DptApi : public DBaseApi {
public:
  DptApi() : DBaseApi("DPT") {}
  int Setup() override { return 0; }
  int Cleanup() override { return 0; }
  int Init(DBaseApiStatus*, RC_TYPE*) override { return 0; }
  int Term(DBaseApiStatus*) override { return 0; }
};
}  // namespace

using ClientTrace = AgentTraceFile;

TEST_F(ClientTrace, CallTimingLines) {
  DptApi api;
  DDpaApiStatus st;
  ASSERT_EQ(trc->trEnable("PERFORMANCE", 1), 0u);
  DBaseApi::StartApiCall(&st);
  // Called on the object, EndApiCall takes the name DPT from it; the static form further down has
  // no object and gets the name as an argument.
  api.EndApiCall(&st);
  std::string text = newText();
  EXPECT_EQ(count(text, "Elapsed milliseconds "), 1u) << text;
  EXPECT_EQ(count(text, ", for DPT Api call \n"), 1u) << text;
  EXPECT_EQ(count(text, "Enter "), 0u);

  // With API on in place of PERFORMANCE the same two calls write an Enter and an Exit line. The
  // comparison is case-sensitive: "elapsed" in the Exit line does not count as the "Elapsed" of
  // the performance line.
  ASSERT_EQ(trc->trEnable("-PERFORMANCE API", 1), 0u);
  DBaseApi::StartApiCall(&st);
  api.EndApiCall(&st);
  text = newText();
  EXPECT_EQ(count(text, "Enter DBaseApi::StartApiCall()\n"), 1u) << text;
  EXPECT_EQ(count(text, "Exit DBaseApi::EndApiCall(), elapsed milliseconds "), 1u) << text;
  EXPECT_EQ(count(text, " for DPT Apis \n"), 1u) << text;
  EXPECT_EQ(count(text, "Elapsed milliseconds"), 0u);

  // The seconds form and the summary line.
  ASSERT_EQ(trc->trEnable("PERFORMANCE", 1), 0u);
  // The total already holds the two calls above, so the new call is measured against this value.
  double before = st.getTotalTime();
  DBaseApi::StartApiCall(&st);
  DIfcTimeUtil().milliSleep(5);
  DBaseApi::EndApiCall(&st, "DPT");
  EXPECT_GE(st.getTotalTime(), before + 5);  // milliseconds, like every other call
  EXPECT_EQ(st.getInApiCall(), 0);
  api.LogApiStatus(&st);
  text = newText();
  EXPECT_EQ(count(text, "Enter DBaseApi::EndApiCall()( DPT )\n"), 1u) << text;
  EXPECT_EQ(count(text, "Exit DBaseApi::EndApiCall(), elapsed seconds "), 1u) << text;
  EXPECT_EQ(count(text, "Performance stats: "), 1u) << text;
  EXPECT_EQ(count(text, " spent in DPT API calls\n"), 1u) << text;
}

TEST_F(ClientTrace, PlatformHelperLines) {
  ASSERT_EQ(trc->trEnable("GENERAL FILEOPS", 1), 0u);
  char buf[1024];
  ASSERT_EQ(psGetDEPOAPIConfig(buf, sizeof buf), 0);
  // The buffer is large, but the call is told it has 4 bytes, too few for the directory, and must
  // answer 1702.
  ASSERT_EQ(psGetDEPOAPIDir(buf, 4), 1702);
  std::string text = newText();
  EXPECT_EQ(count(text, "psGetDEPOApiConfig() rc = 0\n"), 1u) << text;
  EXPECT_EQ(count(text, "psGetDEPOAPIDir() rc = 1702\n"), 1u) << text;

  // The last part of the path is taken as a file name, so the directory made and reported is
  // dir/sub.
  std::string target = dir + "/sub/leaf.log";
  ASSERT_EQ(psCreateDirectory(target.c_str()), 0);
  text = newText();
  EXPECT_EQ(count(text, "Enter psCreateDirectory()\n  fileName: " + target + "\n"), 1u) << text;
  EXPECT_EQ(count(text, "Creating directory: " + dir + "/sub\n"), 1u) << text;
  EXPECT_EQ(count(text, "Exit psCreateDirectory(), rc = 0\n"), 1u) << text;
  rmdir((dir + "/sub").c_str());

  unsigned long fr, tot;
  // Without a slash there is no directory part to look up, hence the error line and 419.
  EXPECT_EQ(psGetDiskSpaceInfo("noslash", fr, tot), 419);
  EXPECT_EQ(count(newText(), "Unable to locate a directory delimiter"), 1u);
}
