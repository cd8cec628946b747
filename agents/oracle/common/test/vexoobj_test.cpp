// Object names, the object queries of both families, the filespace
// registration and its occupancy update, and the node name from the
// environment, against the storage stand-in.
#include <unistd.h>

#include "oracle/common/test/depotsession.h"
#include "oracle/common/vexoobj.h"
#include "oracle/common/vexosess.h"

using namespace agenttest;

namespace {

class Objects : public DepotSession {
 protected:
  // A filespace and an active object of the default filespace.
  void seedObject(const std::string& ll, unsigned id, const std::string& extra = "") {
    ASSERT_EQ(adm("seed-obj NODE1 /vedivuz / " + ll + " id=" + std::to_string(id) + " " + extra),
              0);
  }
  void seedFilespace() {
    if (!seeded) {
      ASSERT_EQ(adm("seed-fs NODE1 /vedivuz ORACLE"), 0);
    }
    seeded = true;
  }
  bool seeded = false;
  std::string filespaces() {
    std::string out;
    EXPECT_EQ(adm("filespaces", &out), 0);
    return out;
  }
};

TEST_F(Objects, NamesThePiece) {
  struct Case {
    std::string piece;
    short rc;
  } cases[] = {
      {"abc", 0},
      {"Mixed.Case piece_01", 0},          // kept exactly as given
      {std::string(255, 'p'), 0},          // the longest that fits
      {std::string(256, 'p'), VEXO_RC_BAD_NAME},
      {std::string(5000, 'p'), VEXO_RC_BAD_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece.size());
    memset(&ctx.objFile, 0, sizeof ctx.objFile);
    ctx.objFile.objId = {7, 9};
    ctx.errorText[0] = '\0';
    ASSERT_EQ(psvexoFillObjName(&ctx, c.piece.c_str()), c.rc);
    const S_dpaObjName& n = ctx.objFile.objName;
    if (c.rc == 0) {
      EXPECT_STREQ(n.fs, "/vedivuz");
      EXPECT_STREQ(n.hl, "/");
      EXPECT_EQ(std::string(n.ll), "/" + c.piece);
      EXPECT_EQ(n.objType, 1);
      EXPECT_STREQ(ctx.errorText, "");
    } else {
      // Refused whole: no cut name that could stand for another piece.
      EXPECT_STREQ(n.ll, "");
      EXPECT_STREQ(n.fs, "");
      EXPECT_TRUE(contains(ctx.errorText, "BKA2501E")) << ctx.errorText;
    }
    EXPECT_EQ(ctx.objFile.objId.hi, 7u) << "the object id is not touched";
    EXPECT_EQ(ctx.objFile.objId.lo, 9u);
  }
  EXPECT_EQ(errorLog().size(), 2u);
  EXPECT_EQ(psvexoFillObjName(&ctx, nullptr), VEXO_RC_BAD_NAME);
  EXPECT_EQ(psvexoFillObjName(nullptr, "abc"), VEXO_RC_NULL_ARG);

  // The handle family: the caller's filespace, the same limits, nothing
  // reported.
  S_dpaObjName n;
  EXPECT_EQ(psfillObjName("abc", "/other", &n), 0);
  EXPECT_STREQ(n.fs, "/other");
  EXPECT_STREQ(n.ll, "/abc");
  EXPECT_EQ(psfillObjName(std::string(256, 'p').c_str(), "/other", &n), VEXO_RC_BAD_NAME);
  EXPECT_EQ(psfillObjName("abc", ("/" + std::string(1024, 'f')).c_str(), &n), VEXO_RC_BAD_NAME);
  EXPECT_EQ(errorLog().size(), 4u);   // only the two null arguments added lines
}

// The outcomes of vexoQueryObj, with what each leaves in errorText and the
// error log, and whether the query was ended.
TEST_F(Objects, QueryObjOutcomes) {
  struct Case {
    const char* name;
    bool filespace;        // the filespace is registered
    int objects;           // active objects of the name
    const char* faultRule; // a rule of the stand-in, or null
    int16_t state;
    short rc;
    short textOf;          // code whose API text is in errorText; 0 none; -2503 message 2503
    bool ended;            // an end of the query was called
  } cases[] = {
      {"unknown filespace", false, 0, nullptr, ORC_STATE_BACKUP, VEXO_RC_NOT_FOUND,
       DPA_RC_FS_UNKNOWN, false},
      {"no match in a restore", true, 0, nullptr, ORC_STATE_RESTORE, VEXO_RC_NOT_FOUND,
       DPA_RC_NO_MATCH, true},
      {"no match in a backup", true, 0, nullptr, ORC_STATE_BACKUP, VEXO_RC_NOT_FOUND, 0, true},
      {"found in a backup", true, 1, nullptr, ORC_STATE_BACKUP, VEXO_RC_FOUND, -2503, true},
      {"found in a restore", true, 2, nullptr, ORC_STATE_RESTORE, VEXO_RC_FOUND, 0, true},
      {"fetch fails", true, 1, "dpaGetNextQObj 1 1 157", ORC_STATE_RESTORE, 157, 157, true},
      {"begin fails", true, 1, "dpaBeginQuery 1 1 157", ORC_STATE_RESTORE, -1, 157, false},
      // The end of the answers before any answer is no match, not an
      // object with id 0.
      {"end without answer", true, 1, "dpaGetNextQObj 1 1 121", ORC_STATE_RESTORE,
       VEXO_RC_NOT_FOUND, DPA_RC_NO_MATCH, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned base = 100 * ++n;
    std::string piece = "piece" + std::to_string(n);
    if (c.filespace) seedFilespace();
    for (int i = 0; i < c.objects; i++) seedObject("/" + piece, base + 1 + i);
    ASSERT_EQ(adm("clear-faults"), 0);
    if (c.faultRule) {
      fault(c.faultRule);
    } else {
      newSession();
    }
    ASSERT_EQ(psvexoFillObjName(&ctx, piece.c_str()), 0);
    ctx.objFile.objId = {0, 0};
    ctx.errorText[0] = '\0';
    ctx.state = c.state;
    size_t logLines = errorLog().size();
    size_t ends = calls("dpaEndQuery").size();
    EXPECT_EQ(vexoQueryObj(&ctx), c.rc);
    if (c.rc == VEXO_RC_FOUND) {
      EXPECT_EQ(ctx.objFile.objId.hi, 0u);
      EXPECT_EQ(ctx.objFile.objId.lo, base + c.objects) << "the last answer's id";
    }
    if (c.textOf == 0) {
      EXPECT_STREQ(ctx.errorText, "");
      EXPECT_EQ(errorLog().size(), logLines);
    } else {
      std::string want = c.textOf == -2503 ? "BKA2503E" : englishText(c.textOf);
      EXPECT_TRUE(contains(ctx.errorText, want)) << ctx.errorText;
      ASSERT_EQ(errorLog().size(), logLines + 1);
      std::string local = c.textOf == -2503 ? "/" + piece : localText(c.textOf);
      EXPECT_TRUE(contains(errorLog().back(), local)) << errorLog().back();
    }
    EXPECT_EQ(calls("dpaEndQuery").size(), ends + (c.ended ? 1 : 0));
    ASSERT_EQ(adm("clear-faults"), 0);
  }
  EXPECT_EQ(vexoQueryObj(nullptr), VEXO_RC_NULL_ARG);
  EXPECT_TRUE(contains(errorLog().back(), "BKA2539E")) << errorLog().back();
}

TEST_F(Objects, HandleFamilyQuery) {
  unsigned copyGroup = 0;
  char mc[DPA_MC_MAX + 1] = "";
  dsStruct64_t id = {0, 0};
  S_dpaObjName name;
  ASSERT_EQ(psfillObjName("p1", "/vedivuz", &name), 0);
  char owner[] = "";

  // Unknown filespace: 2, and nothing in the error log.
  EXPECT_EQ(queryObj(ctx.dpaHandle, &name, owner, &copyGroup, mc, &id, 1), DPA_RC_NO_MATCH);
  EXPECT_TRUE(errorLog().empty());

  seedFilespace();
  EXPECT_EQ(queryObj(ctx.dpaHandle, &name, owner, &copyGroup, mc, &id, 0), DPA_RC_NO_MATCH);
  EXPECT_TRUE(errorLog().empty());

  ASSERT_EQ(adm("define-mc GOLD POOL1"), 0);
  seedObject("/p1", 41, "copygroup=3 mc=GOLD");
  EXPECT_EQ(queryObj(ctx.dpaHandle, &name, owner, &copyGroup, mc, &id, 1), 0);
  EXPECT_EQ(id.lo, 41u);
  EXPECT_EQ(copyGroup, 3u);
  EXPECT_STREQ(mc, "GOLD");

  // The end of the query failing after a match: its code, in the error log.
  fault("dpaEndQuery 1 1 157");
  id = {0, 0};
  EXPECT_EQ(queryObj(ctx.dpaHandle, &name, owner, &copyGroup, mc, &id, 1), 157);
  EXPECT_EQ(id.lo, 0u) << "nothing copied out";
  ASSERT_EQ(errorLog().size(), 1u);
  EXPECT_TRUE(contains(errorLog()[0], localText(157))) << errorLog()[0];
}

// The lookup by name keeps only answers whose filespace, high-level and
// low-level names all equal the name asked for: the server reads "*" in
// each of them as a pattern, and the answer it finds for one is another
// object.
TEST_F(Objects, LookUpKeepsOnlyTheExactName) {
  seedFilespace();
  seedObject("/p1", 51);
  struct Case {
    const char *fs, *hl, *ll;
    short rc;
  } cases[] = {
      {"/vedivuz", "/", "/p1", 0},
      {"/ved*", "/", "/p1", DPA_RC_NO_MATCH},
      {"/vedivuz", "/*", "/p1", DPA_RC_NO_MATCH},
      {"/vedivuz", "/", "/p*", DPA_RC_NO_MATCH},
  };
  char owner[] = "";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fs) + c.hl + c.ll);
    S_dpaObjName name;
    memset(&name, 0, sizeof name);
    snprintf(name.fs, sizeof name.fs, "%s", c.fs);
    snprintf(name.hl, sizeof name.hl, "%s", c.hl);
    snprintf(name.ll, sizeof name.ll, "%s", c.ll);
    name.objType = DPA_OBJTYPE_FILE;
    S_qryRespBackupData found;
    memset(&found, 0, sizeof found);
    short begin = -1;
    EXPECT_EQ(vexoLookUpObj("test", ctx.dpaHandle, &name, owner, &found, &begin, nullptr), c.rc);
    EXPECT_EQ(begin, 0) << "the server answered the query";
    EXPECT_EQ(found.objId.lo, c.rc == 0 ? 51u : 0u);
  }
}

TEST_F(Objects, RegistersAndUpdatesTheFilespace) {
  EXPECT_EQ(vexoRegFS(&ctx), 0);
  EXPECT_EQ(vexoRegFS(&ctx), DPA_RC_FS_REGISTERED);
  EXPECT_STREQ(ctx.errorText, "");
  EXPECT_TRUE(errorLog().empty());
  std::string fs = filespaces();
  EXPECT_TRUE(contains(fs, "/vedivuz\tORACLE\t0\t0")) << fs;

  ctx.bytesTransferred = (1ull << 32) + 5;
  EXPECT_EQ(psvexoUpdateFS(&ctx), 0);
  fs = filespaces();
  EXPECT_TRUE(contains(fs, "/vedivuz\tORACLE\t4294967301\t0\t0x30")) << fs;

  dpaFSAttr attr;
  memset(&attr, 0x55, sizeof attr);
  psinitFSAttrib(&attr);
  EXPECT_EQ(attr.fsInfoLength, 14);
  EXPECT_STREQ(attr.fsInfo, "VEX for Oracle");

  // Failures: the API's text in errorText and in the error log.
  snprintf(ctx.optValue[OPT_VEXO_FS], VEXO_OPT_VALUE_SIZE, "%s", "/never");
  EXPECT_EQ(psvexoUpdateFS(&ctx), DPA_RC_FS_UNKNOWN);
  EXPECT_EQ(std::string(ctx.errorText), englishText(DPA_RC_FS_UNKNOWN));
  ASSERT_EQ(errorLog().size(), 1u);
  fault("dpaRegisterFS 1 1 157");
  ctx.errorText[0] = '\0';
  EXPECT_EQ(vexoRegFS(&ctx), 157);
  EXPECT_EQ(std::string(ctx.errorText), englishText(157));
  ASSERT_EQ(errorLog().size(), 2u);
  EXPECT_TRUE(contains(errorLog()[1], localText(157)));
}

// The handle family's update: the bytes written of the process's entry;
// a failure goes to the activity log, not to the error log.
TEST_F(Objects, HandleFamilyUpdateUsesTheSessionTable) {
  ASSERT_EQ(InitOrcBlock(), 0);
  ASSERT_EQ(AddOrcBlock(), 0);
  short idx = FindOrcBlock();
  ASSERT_GE(idx, 0);
  pOrcBlock[idx].bytesWritten = (3ull << 32) + 9;
  EXPECT_EQ(vexoRegFS(&ctx), 0);
  ctx.bytesTransferred = 1;   // not the handle family's counter
  EXPECT_EQ(psUpdateFS(ctx.dpaHandle, idx, &ctx), 0);
  std::string fs = filespaces();
  EXPECT_TRUE(contains(fs, "/vedivuz\tORACLE\t12884901897\t0\t0x30")) << fs;
  EXPECT_TRUE(actlog().empty());

  snprintf(ctx.optValue[OPT_VEXO_FS], VEXO_OPT_VALUE_SIZE, "%s", "/never");
  EXPECT_EQ(psUpdateFS(ctx.dpaHandle, idx, &ctx), DPA_RC_FS_UNKNOWN);
  EXPECT_TRUE(errorLog().empty());
  std::vector<ActRecord> recs = actlog();
  ASSERT_EQ(recs.size(), 2u);
  std::string prefix = "VEX for Oracle: (" + std::to_string(getpid()) + "): => (NODE1) ";
  EXPECT_EQ(recs[0].logType, logLocal);
  EXPECT_EQ(recs[0].text, prefix + localText(DPA_RC_FS_UNKNOWN));
  EXPECT_EQ(recs[1].logType, logServer);
  EXPECT_EQ(recs[1].text, prefix + englishText(DPA_RC_FS_UNKNOWN));
  EXPECT_EQ(recs[1].severity, logSevSevere);

  EXPECT_EQ(psUpdateFS(ctx.dpaHandle, arraySize, &ctx), VEXO_RC_NULL_ARG);
  EXPECT_EQ(psUpdateFS(ctx.dpaHandle, -1, &ctx), VEXO_RC_NULL_ARG);
  FreeOrcBlock();
}

TEST_F(Objects, NodeNameFromTheEnvironment) {
  char host[65] = "";
  psvexoGetNodeName(host);
  struct Case {
    const char* value;   // null: unset
    short rc;
    std::string name;
  } cases[] = {
      {nullptr, 0, host},
      {"", 0, host},
      {"NODE9", 0, "NODE9"},
      {nullptr, 0, std::string(64, 'n')},
      {nullptr, VEXO_RC_BAD_NODE, ""},
  };
  std::string n64(64, 'n'), n65(65, 'n');
  cases[3].value = n64.c_str();
  cases[4].value = n65.c_str();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("DPAO_NODE", c.value, 1); else unsetenv("DPAO_NODE");
    char name[65];
    memset(name, 'x', sizeof name);
    EXPECT_EQ(psfillNodeName(name), c.rc);
    EXPECT_EQ(std::string(name), c.name);
  }
  unsetenv("DPAO_NODE");
  ASSERT_EQ(errorLog().size(), 1u) << "the too-long node is reported";
}

}  // namespace
