// depotadm: its commands change what the library sees, and its errors come
// with a text and a distinct exit code.
#include "depot_fixture.h"

namespace {

using AdmTest = DepotTest;

// The rows run in order against one store. The first "seed-fs node1 /fs" adds the filespace and
// answers 0, and that is why the identical row after it answers 3. The row with colour=red stands
// before them, so the attribute must be refused while /fs does not exist yet. Code 1 goes with a
// malformed command or value, 3 with a well-formed one that conflicts with the store, and 2,
// checked last, with a store that is not there.
TEST_F(AdmTest, ErrorsHaveExitCodesAndTexts) {
  struct Case {
    const char* args;
    int code;
    const char* text;
  } cases[] = {
      {"", 1, "usage"},
      {"frobnicate", 1, "unknown command"},
      {"register node2", 1, "usage: depotadm register"},
      {"register node1 other", 3, "registered already"},
      {"register no/de pw", 1, "node name"},
      {"expire nobody", 3, "NOBODY is not a registered node"},
      {"delete-mc nothing", 3, "not a defined management class"},
      {"set STOREDIR /x", 1, "not a knob"},
      {"set MAXOBJPERTXN lots", 1, "MAXOBJPERTXN"},
      {"fault dpaSendData x 1 157", 1, "fault rule"},
      {"seed-obj node1 /fs / /x colour=red", 1, "bad object attribute"},
      {"seed-fs node1 /fs", 0, "added"},
      {"seed-fs node1 /fs", 3, "exists already"},
      {"actlog 0", 1, "positive"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(c.code, adm(c.args, &out)) << c.args;
    EXPECT_NE(std::string::npos, out.find(c.text)) << c.args << ": " << out;
  }
  std::string out;
  // Built by hand so that -store can name a directory that does not exist. The 2>&1 matters
  // because popen in "r" mode reads standard output alone.
  std::string cmd = std::string(DEPOTADM_PATH) + " -store=" + dir + "/none nodes 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  char buf[512] = {0};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  buf[n] = '\0';
  // pclose returns a wait status, not the exit code, so WEXITSTATUS has to take the 2 out of it.
  int st = pclose(p);
  EXPECT_EQ(2, WEXITSTATUS(st));
  EXPECT_NE(nullptr, strstr(buf, "no store")) << buf;
}

// Each kind of knob (number, text, YES or NO, word, level) takes a value of
// its form in any case and refuses another, naming what it expects.
TEST_F(AdmTest, KnobsTakeTheirFormAndRefuseOthersNamingIt) {
  // Several bad values sit just past a limit: 0 below 1, 256 above 255, a name of 31 characters
  // where 30 fit, and 5.6.0 with three of the four parts.
  struct Case {
    const char *knob, *good, *bad, *expect;
  } cases[] = {
      {"MAXOBJPERTXN", "65535", "0", "option MAXOBJPERTXN: 1 to 65535"},
      {"MEDIACLASS", "0x20", "256", "option MEDIACLASS: 0 to 255"},
      {"SENDCOMPRESSION", "100", "-1", "option SENDCOMPRESSION: a percentage, 0 for none"},
      {"DEFAULTMC", "gold", "abcdefghijklmnopqrstuvwxyz01234", "option DEFAULTMC: 1 to 30 characters"},
      {"SENDLANFREE", "Yes", "maybe", "option SENDLANFREE: YES or NO"},
      {"BACKDELETE", "0", "2", "option BACKDELETE: YES or NO"},
      {"SENDENCRYPTION", "aes", "rc4", "option SENDENCRYPTION: NONE, DES or AES"},
      {"APILEVEL", "5.6.0.1", "5.6.0", "option APILEVEL: version.release.level.sublevel"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(0, adm(std::string("set ") + c.knob + " " + c.good, &out)) << c.knob << ": " << out;
    EXPECT_NE(std::string::npos, out.find("set to")) << c.knob << ": " << out;
    EXPECT_EQ(1, adm(std::string("set ") + c.knob + " " + c.bad, &out)) << c.knob;
    EXPECT_NE(std::string::npos, out.find(c.expect)) << c.knob << ": " << out;
  }
}

// A dash in the password's place makes register read it from standard input. The refused first
// call must not leave node2 behind, because registering a taken node answers 3 and the second call
// has to succeed.
TEST_F(AdmTest, PasswordFromStandardInputAndListings) {
  EXPECT_EQ(1, adm("register node2 - -expired < /dev/null")) << "an empty input is no password";
  std::string cmd = "printf 'hidden9\\n' | " + std::string(DEPOTADM_PATH) + " -store=" + store +
                    " register node2 - >/dev/null";
  ASSERT_EQ(0, system(cmd.c_str()));
  setUpApi();
  dsUint32_t h = 0;
  // The input was "hidden9" and a newline; this log-on shows that the newline did not become part
  // of the password.
  EXPECT_EQ(0, logon(h, "node2", "hidden9"));
  std::string out;
  ASSERT_EQ(0, adm("nodes", &out));
  EXPECT_NE(std::string::npos, out.find("NODE1\t0\t"));
  EXPECT_NE(std::string::npos, out.find("NODE2\t0\t"));
  EXPECT_EQ(std::string::npos, out.find("hidden9"));
  ASSERT_EQ(0, adm("seed-fs node2 /vedivuz"));
  // The id is 2^32 + 1, which needs both halves of the 64-bit id: hi 1 and lo 1 below. The first
  // ro value is the largest that 32 bits hold, so a signed conversion on the way would show.
  ASSERT_EQ(0, adm("seed-obj node2 /vedivuz / /old id=4294967297 mediaclass=0x20 ro=4294967295,0,0,1,1 owner=ora"));
  ASSERT_EQ(0, adm("objects node2", &out));
  EXPECT_NE(std::string::npos, out.find("4294967297\tNODE2\t/vedivuz\t/\t/old\tactive\t1\tDEFAULT\tora\t"));
  EXPECT_NE(std::string::npos, out.find("0x20"));
  std::vector<S_qryRespBackupData> ans;
  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "*", "*", ans));
  ASSERT_EQ(1u, ans.size());
  EXPECT_EQ(1u, ans[0].objId.hi);
  EXPECT_EQ(1u, ans[0].objId.lo);
  EXPECT_EQ(0xFFFFFFFFu, ans[0].restoreOrderExt[0]);
  EXPECT_EQ(0x20, ans[0].mediaClass);
  EXPECT_EQ(0, adm("check"));
}

// The two contents differ in length and pattern, so a replaced file, a mixed one and a removed one
// all fail the comparison at the end. The check command in between must still find the store
// consistent after the refusal.
TEST_F(AdmTest, SeedingWithATakenIdKeepsTheStoredObject) {
  const std::string first = pattern(3000, 1), second = pattern(5000, 2);
  std::ofstream(dir + "/first") << first;
  std::ofstream(dir + "/second") << second;
  ASSERT_EQ(0, adm("seed-fs node1 /vedivuz"));
  ASSERT_EQ(0, adm("seed-obj node1 /vedivuz / /a id=7 data=" + dir + "/first"));
  std::string out;
  EXPECT_EQ(3, adm("seed-obj node1 /vedivuz / /b id=7 data=" + dir + "/second", &out));
  EXPECT_NE(std::string::npos, out.find("object 7 exists already")) << out;
  EXPECT_EQ(0, adm("check", &out)) << out;
  dsUint32_t h = session();
  std::string back;
  // The upper half comes first, so this is id 7.
  dsStruct64_t id = {0, 7};
  ASSERT_EQ(0, restore(h, id, back));
  EXPECT_TRUE(back == first) << "the stored data was replaced or removed";
}

}  // namespace
