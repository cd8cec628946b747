// Fixture of the agent-core tests that talk to the storage stand-in: a
// private store with node NODE1, a client option file with a call journal,
// the process's storage-API object bound to the stand-in, the message system
// started on the build's catalog, an option file whose DPAI_LOG is the test
// directory (so the error log lands there), a context record read from it
// and an open session in ctx.dpaHandle.
#ifndef VX_DEPOTSESSION_H
#define VX_DEPOTSESSION_H

#include <string.h>

#include <string>
#include <vector>

#include "oracle/common/test/agenttest.h"
#include "common/baseapi.h"
#include "../../../../standin/depot/test/depot_helpers.h"
#include "common/dpaapiobj.h"
#include "oracle/common/vexoctx.h"
#include "oracle/common/vexoglob.h"
#include "oracle/common/vexoopt.h"

namespace agenttest {

// One activity-log record as the stand-in keeps it.
struct ActRecord {
  int severity = -1;
  std::string msgId, node, app, platform, version, text;
  int logType = -1;
};

class DepotSession : public AgentTest {
 protected:
  std::string store, dptOpt, journalPath;
  orcObj_t ctx;
  DDpaApiDL* api = nullptr;

  void SetUp() override {
    AgentTest::SetUp();
    store = dir + "/store";
    dptOpt = dir + "/dpt.opt";
    journalPath = dir + "/journal";
    writeFile(dptOpt, "STOREDIR " + store + "\nNODENAME NODE1\nJOURNAL " + journalPath + "\n");
    ASSERT_EQ(adm("init"), 0);
    ASSERT_EQ(adm("register NODE1 secret1"), 0);
    setenv("DPAI_CONFIG", dptOpt.c_str(), 1);
    setenv("DPAI_DIR", dir.c_str(), 1);
    optionFile("DPAI_LOG " + dir + "\nVEXO_NODE NODE1\n" + extraOptions());
    ASSERT_EQ(startMessages(), 0);
    api = new DDpaApiDL();
    gDpaApiObjP = api;
    ASSERT_EQ(api->Setup(), 0);
    RC_TYPE type = 0;
    ASSERT_EQ(api->Init(DpaApiStatusObjP, &type), 0);
    ASSERT_EQ(vexoSetOptions(&ctx), 0);
    ctx.state = ORC_STATE_SETUP;
    ASSERT_EQ(logon(&ctx.dpaHandle), 0);
  }

  void TearDown() override {
    if (api != nullptr) {
      if (ctx.dpaHandle != 0) api->ddpaTerminate(DpaApiStatusObjP, ctx.dpaHandle);
      api->Term(DpaApiStatusObjP);
      api->Cleanup();
      gDpaApiObjP = nullptr;
      delete api;
    }
    unsetenv("DPAI_CONFIG");
    unsetenv("DPAI_DIR");
    AgentTest::TearDown();
  }

  // Option lines a test adds before the session starts.
  virtual std::string extraOptions() { return ""; }

  int adm(const std::string& args, std::string* out = nullptr) {
    return depotAdm(DEPOTADM_PATH, store, args, out);
  }

  short logon(uint32_t* h) {
    DepotLogonRecord rec("NODE1", "secret1");
    return api->ddpaInitEx(DpaApiStatusObjP, h, &rec.in, &rec.out);
  }

  // Fault rules and knobs count from the next session: adds the rule and
  // starts a new session.
  void fault(const std::string& rule) {
    ASSERT_EQ(adm("fault " + rule), 0);
    newSession();
  }
  void newSession() {
    api->ddpaTerminate(DpaApiStatusObjP, ctx.dpaHandle);
    ctx.dpaHandle = 0;
    ASSERT_EQ(logon(&ctx.dpaHandle), 0);
  }

  // Journal lines of one entry point, in call order.
  std::vector<std::string> calls(const std::string& entry) {
    std::vector<std::string> out;
    std::istringstream in(readFile(journalPath));
    for (std::string line; std::getline(in, line);) {
      size_t sp = line.find(' ');
      if (sp != std::string::npos && line.compare(sp + 1, entry.size() + 1, entry + " ") == 0)
        out.push_back(line);
    }
    return out;
  }

  // The activity log, oldest first.
  std::vector<ActRecord> actlog() {
    std::string text;
    EXPECT_EQ(adm("actlog", &text), 0) << text;
    std::vector<ActRecord> recs;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      size_t start = 0;
      for (int i = 0; i < 10; i++) {
        size_t tab = line.find('\t', start);
        if (tab == std::string::npos) break;
        f.push_back(line.substr(start, tab - start));
        start = tab + 1;
      }
      if (f.size() != 10) continue;
      ActRecord r;
      r.node = f[3];
      r.severity = atoi(f[4].c_str());
      r.msgId = f[5];
      r.logType = atoi(f[6].c_str());
      r.app = f[7];
      r.platform = f[8];
      r.version = f[9];
      r.text = line.substr(start);
      recs.push_back(r);
    }
    return recs;
  }

  // The lines this process wrote to the error log in the test directory.
  std::vector<std::string> errorLog() { return ownLines(dir + "/vexoerror.log"); }

  // The stand-in's local (dpaRCMsg) and English (dpaRCMsgEx) texts of rc.
  std::string localText(short rc) {
    char buf[4864] = "";
    api->ddpaRCMsg(DpaApiStatusObjP, ctx.dpaHandle, rc, buf);
    return buf;
  }
  std::string englishText(short rc) {
    char buf[4864] = "";
    dpaRCMsgIn_t in;
    memset(&in, 0, sizeof in);
    in.stVersion = 1;
    in.handle = ctx.dpaHandle;
    in.rc = (uint16_t)rc;
    in.flag = 1;
    dpaRCMsgOut_t out;
    memset(&out, 0, sizeof out);
    out.msg = buf;
    api->ddpaRCMsgEx(DpaApiStatusObjP, &in, &out);
    return buf;
  }

  static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

}  // namespace agenttest

#endif
