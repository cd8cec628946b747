/* The message list and the catalogs built from it: every entry is well formed,
   every message the agent needs is there, and the compiled catalogs return
   exactly the entries the list describes. */
#include <gtest/gtest.h>
#include <nl_types.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <errno.h>
#include <string.h>

#include "nls/nls.h"
#include "nls/nlcheck.h"
#include "nls/catalog/vxcatcheck.h"

// Returns a pointer into vxMessageList, so there is nothing to free, or nullptr when the number is
// not listed.
static const vxMsgDef* findMessage(int number)
{
  for (size_t i = 0; i < vxMessageCount; ++i)
    if (vxMessageList[i].number == number)
      return &vxMessageList[i];
  return nullptr;
}

TEST(MessageList, EveryEntryIsWellFormed)
{
  EXPECT_EQ(vxCheckAll(), 0);
}

TEST(MessageList, CheckerRefusesMalformedEntries)
{
  struct Case { vxMsgDef def; const char* why; };
  // Insert types are matched to conversions in order: "ss" with one %s leaves an insert over, and
  // "" with %s has none to give. The 700 rows with E or Z reuse a number and letters accepted
  // below, so their types or text cause the refusal. Twelve inserts are one more than nlsLayout
  // can hold.
  const Case bad[] = {
    {{0,    'E', "",   "zero"},                       "number 0"},
    {{10000, 'E', "",  "five digits"},                "number of five digits"},
    {{700,  'Q', "",   "letter"},                     "unknown severity letter"},
    {{700,  'M', "",   "no message"},                 "M is no message"},
    {{700,  'E', "s",  "%d files"},                   "int where the caller passes char*"},
    {{700,  'E', "d",  "%lu files"},                  "long conversion for an int"},
    {{700,  'E', "ss", "%s"},                         "fewer conversions than inserts"},
    {{700,  'E', "",   "%s"},                         "conversion without insert"},
    {{700,  'E', "ds", "%2$s %1$d"},                  "positional arguments"},
    {{700,  'E', "p",  "%n"},                         "%n"},
    {{700,  'E', "q",  "%01188586420lld"},            "a width of a billion"},
    {{700,  'E', "f",  "%.4097f"},                    "a precision over 4096"},
    {{700,  'E', "q",  "%llld"},                      "three l"},
    {{700,  'E', "",   "a\020b"},                     "pseudo-null byte"},
    {{700,  'Z', "",   "Go? \022YN and more text"},   "response field not at the end"},
    {{490,  'Z', "",   "CONTINUED\n"},                "continued marker without leading line end"},
    {{700,  'E', "dddddddddddd", "%d%d%d%d%d%d%d%d%d%d%d%d"}, "12 inserts"},
  };
  for (const Case& c : bad)
    EXPECT_NE(vxCheckEntry(c.def), nullptr) << c.why;

  // In "dsq" the d feeds the star of %*s, s is the string and q goes to %llu, so two conversions
  // use three inserts; %% uses none. A width and precision of 4096 still pass, while a precision
  // of 4097 is refused above.
  const vxMsgDef good[] = {
    {700, 'Z', "dsq", "%*s %llu"},
    {700, 'E', "ulf", "%x %lu %.2f 100%%"},
    {700, 'Z', "",    "Go? \022YN"},
    {700, 'W', "w",   "%ls"},
    {700, 'E', "s",   "%-4096.4096s"},
  };
  for (const vxMsgDef& d : good)
    EXPECT_EQ(vxCheckEntry(d), nullptr) << d.text;
}

/* Every number the agent formats, prints, logs or sends. */
TEST(MessageList, HoldsEveryMessageTheAgentUses)
{
  // Kept by hand: a message the agent starts to use through a variable is not seen by the source
  // scan below and has to be added here.
  const int needed[] = {
    1, 2, 3, 4, 6, 7, 8, 9, 100, 102, 103, 104, 105, 125, 126, 127, 131, 156, 160, 161,
    162, 201, 250, 251, 252, 258, 260, 361, 362, 363, 368, 371, 372, 373, 374, 383, 384,
    385, 475, 476, 477, 480, 481, 482, 483, 484, 485, 486, 487, 488, 489, 490, 495, 496,
    497, 498, 507, 508, 521, 522, 523, 524, 2500, 2501, 2502, 2503, 2505, 2506, 2507,
    2508, 2509, 2511, 2519, 2521, 2522, 2525, 2526, 2527, 2528, 2529, 2530, 2531, 2532,
    2533, 2534, 2535, 2536, 2538, 2539, 2540, 2541, 2542, 2543, 2544, 2545, 2546, 2547,
    2548, 2549, 2550, 2551, 2552, 2553, 2554, 2555, 2556, 2557, 2558, 2559, 2565, 2566,
    2567, 2568, 2569, 2570, 2571, 2572, 2573, 2574, 2575, 2576, 2580, 2581, 2582, 2583, 2584,
    2585, 2586, 2587, 2588, 2590, 2591, 2592, 2594, 2595, 2596, 2597, 2598, 2599, 2603,
    2604, 2614, 2615, 2616, 2617, 2620, 2621, 2622, 2623,
  };
  for (int n : needed)
    EXPECT_NE(findMessage(n), nullptr) << "message " << n;
  /* Errors, warnings and notices say what happened; the Z texts that callers
     use as inserts or words carry no line end of their own. */
  for (int n : {1, 6, 7, 8, 9, 373, 477, 480, 481, 482, 483, 484, 489, 507, 508, 523, 2528})
    EXPECT_EQ(std::string(findMessage(n)->text).find('\n'), std::string::npos) << n;
  EXPECT_STREQ(findMessage(131)->text, "\n");
}

/* The compiled catalogs hold, for each entry, the id, the form byte of a
   template and the text byte for byte (the gencat source's escapes included). */
TEST(BuiltCatalog, ReturnsEveryEntryAsListed)
{
  struct { const char* file; const char* prefix; } cats[] = {
    {VX_CATALOG_DIR "/en_US/vexo.cat", "BKA"},
    {VX_CATALOG_DIR "/en_US/dpaclientV3.cat", "BKC"},
  };
  for (auto& cat : cats) {
    // A name with a slash in it is opened as a path, so NLSPATH plays no part here.
    nl_catd catalog = catopen(cat.file, NL_CAT_LOCALE);
    ASSERT_NE(catalog, (nl_catd)-1) << cat.file;
    // catgets hands back this very pointer when it finds no message, so a missing entry shows up
    // as the text "missing" in the comparison.
    static const char missing[] = "missing";
    for (size_t i = 0; i < vxMessageCount; ++i) {
      const vxMsgDef& m = vxMessageList[i];
      char id[16];
      // For number 7 and letter E the first catalog gives "BKA0007E " and the byte 1: ten
      // characters and the terminator, which fit id.
      snprintf(id, sizeof id, "%s%04d%c \001", cat.prefix, m.number, m.letter);
      const char* got = catgets(catalog, 1, m.number, missing);
      EXPECT_EQ(std::string(got), std::string(id) + m.text) << cat.file << " message " << m.number;
    }
    // Compares addresses, not texts: the default pointer itself must come back. The check needs
    // number 5 to stay out of the list.
    EXPECT_EQ(catgets(catalog, 1, 5, missing), missing) << "no entry beyond the list";
    catclose(catalog);
  }
}

/* The installed catalog, read through the message system as the agent and
   the utilities start it. */
TEST(BuiltCatalog, OpensThroughTheMessageSystem)
{
  // The global object is created before nlinit, and the test takes things down in reverse: nlterm,
  // then destroyNlsGlobalObject.
  newNlsGlobalObject(nullptr, 0);
  ASSERT_EQ(nlinit("vexo.cat", 10, "vexoerror.log", VX_CATALOG_DIR, "vexoerror.log", 0, 'D', 100,
                   'S', ctCLUtlAppl, 1, 1, 1, nullptr, "vexo.cat"), 0);
  // NLSPRINTF points text at heap memory, which is released with free before the next call sets it
  // again.
  char* text = nullptr;
  EXPECT_GT(NLSPRINTF(text, 2522), 0);
  EXPECT_STREQ(text, "BKA2522E There is not enough system memory to complete the command.");
  free(text);
  EXPECT_GT(NLSPRINTF(text, 488, "/tmp/x.log", 13, "Permission denied"), 0);
  EXPECT_STREQ(text, "BKA0488E The file /tmp/x.log could not be opened (error 13: Permission "
                     "denied). Check that its directory exists and that this user may write to it.\n");
  free(text);
  EXPECT_GT(NLSPRINTF(text, 131), 0);
  EXPECT_STREQ(text, "\n");
  free(text);
  // The 5 acts as the field width of the two-blank string, giving five blanks between the carriage
  // returns.
  EXPECT_GT(NLSPRINTF(text, 486, 5, "  "), 0);
  EXPECT_STREQ(text, "\r     \r");
  free(text);
  char response[NLS_RESPONSE_SIZE];
  EXPECT_EQ(nlresponse(371, response), 0);
  EXPECT_STREQ(response, "YN");
  EXPECT_EQ(nlGetMsgSev(2522), 6);
  EXPECT_EQ(nlGetMsgSev(2540), 0);
  nlterm();
  destroyNlsGlobalObject();
}

/* Every message number a formatting call of the agent's code names is in the
   list (the sources are read; tests bring catalogs of their own). */
TEST(MessageList, HoldsEveryNumberTheCodeFormats)
{
  namespace fs = std::filesystem;
  // Group 2 is the message number, either the first argument or the second after one plain
  // identifier: NLSPRINTF(text, 488, ...) yields 488. The comma or bracket required after the
  // digits rules out expressions such as 2500 + n. A number that follows an argument like p->buf
  // is not matched.
  const std::regex call(
      "\\b(nlprintf|nlfprintf|nlsprintf|nlvsprintf|nlEngsprintf|nlMessage|nlLogsprintf|"
      "nlLogMessage|psLogNlsMsg|NLPRINTF|NLSPRINTF|NLLOGMESSAGE|nlCHECK)\\s*\\("
      "\\s*(?:[A-Za-z_][A-Za-z0-9_]*\\s*,\\s*)?([0-9]+)\\s*[,)]");
  std::set<int> used;
  for (const char* top : {"common", "agents", "standin", "tests"}) {
    fs::path dir = fs::path(VX_SOURCE_DIR) / top;
    if (!fs::exists(dir))
      continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      std::string p = entry.path().string();
      // The slashes matter: "/test/" drops the unit test directories but does not match the top
      // directory tests, whose sources are scanned.
      if (!entry.is_regular_file() || p.find("/test/") != std::string::npos ||
          (entry.path().extension() != ".cpp" && entry.path().extension() != ".h"))
        continue;
      std::ifstream in(entry.path());
      std::stringstream s;
      s << in.rdbuf();
      std::string code = s.str();
      // The iterator refers to code and call without copying them, so both must outlive the loop.
      for (std::sregex_iterator m(code.begin(), code.end(), call), end; m != end; ++m) {
        int num = std::stoi((*m)[2]);
        used.insert(num);
        EXPECT_NE(findMessage(num), nullptr) << p << " formats message " << num;
      }
    }
  }
  // Guards against an empty scan: with no files read or no calls matched, the loop above would
  // have nothing to fail on and the test would pass.
  EXPECT_TRUE(used.count(374)) << "the scan finds the message system's own calls";
}
