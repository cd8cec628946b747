// Server session against the storage stand-in: a log-on with the password
// that the agent's password file holds, a wrong one, the server's retry
// answers by fault rule, and the log-on without node and owner in which the
// client API keeps the password itself.
#include <string>

#include "oracle/common/test/depotsession.h"
#include "oracle/unx/vexopswd.h"
#include "oracle/common/vexosession.h"

namespace {

using agenttest::readFile;
using agenttest::writeFile;

class DepotLogon : public agenttest::DepotSession {
 protected:
  std::string extraOptions() override { return "VEXO_PSWDPATH " + dir + "/pw\n"; }
  void SetUp() override {
    DepotSession::SetUp();
    // The fixture's own session is not needed here.
    api->ddpaTerminate(DpaApiStatusObjP, ctx.dpaHandle);
    ctx.dpaHandle = 0;
    ASSERT_EQ(adm("clear-faults"), 0);
  }
  void passwordFile(const char* pw) {
    char buf[VEXO_PSWD_SIZE] = {};
    snprintf(buf, sizeof buf, "%s", pw);
    ASSERT_EQ(psvexoUpdatePswd(buf, &ctx), 0);
  }
  void endSession() {
    if (ctx.dpaHandle != 0) {
      EXPECT_EQ(api->ddpaTerminate(DpaApiStatusObjP, ctx.dpaHandle), 0);
    }
    ctx.dpaHandle = 0;
  }
};

TEST_F(DepotLogon, PasswordFromThePasswordFile) {
  passwordFile("secret1");
  ASSERT_EQ(vexoSession(&ctx), 0) << ctx.errorText;
  EXPECT_NE(ctx.dpaHandle, 0u);
  EXPECT_EQ(ctx.maxObjPerTxn, 256);
  auto logons = calls("dpaInitEx");
  ASSERT_EQ(logons.size(), 2u);   // the fixture's and this one
  EXPECT_NE(logons[1].find("node=NODE1 owner= pw=*** config= options=<null> rc=0"),
            std::string::npos)
      << logons[1];
  endSession();

  // A wrong password: one try, state "set up", the API's text for 137.
  passwordFile("not-the-password");
  ctx.state = ORC_STATE_IDLE;
  EXPECT_EQ(vexoSession(&ctx), DPA_RC_AUTH_FAILURE);
  EXPECT_EQ(ctx.dpaHandle, 0u);
  EXPECT_EQ(ctx.state, ORC_STATE_SETUP);
  EXPECT_EQ(calls("dpaInitEx").size(), 3u);
  EXPECT_NE(std::string(ctx.errorText).find("137"), std::string::npos) << ctx.errorText;
  auto lines = errorLog();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("137"), std::string::npos) << lines[0];
}

TEST_F(DepotLogon, RetriesWhileTheServerAnswersMinus50) {
  passwordFile("secret1");
  ASSERT_EQ(adm("fault dpaInitEx 1 4 -50"), 0);
  ASSERT_EQ(vexoSession(&ctx), 0) << ctx.errorText;
  EXPECT_NE(ctx.dpaHandle, 0u);
  EXPECT_EQ(calls("dpaInitEx").size(), 1u + 5u);
  endSession();

  ASSERT_EQ(adm("clear-faults"), 0);
  ASSERT_EQ(adm("fault dpaInitEx 1 0 -50"), 0);
  size_t before = calls("dpaInitEx").size();
  EXPECT_EQ(vexoSession(&ctx), DPA_RC_RETRY);
  EXPECT_EQ(calls("dpaInitEx").size(), before + 5u);
  EXPECT_EQ(ctx.state, ORC_STATE_SETUP);
  EXPECT_EQ(ctx.dpaHandle, 0u);
}

TEST_F(DepotLogon, NoNodeNoOwnerLeavesThePasswordToTheApi) {
  // The client API keeps the password of its first log-on with one.
  writeFile(dptOpt, readFile(dptOpt) + "PASSWORDACCESS GENERATE\n");
  passwordFile("secret1");
  ASSERT_EQ(vexoSession(&ctx), 0) << ctx.errorText;
  endSession();

  // Neither node nor owner: no password file (its directory is gone).
  std::filesystem::remove_all(dir + "/pw");
  ctx.optValue[OPT_VEXO_NODE][0] = '\0';
  ctx.noNodeNoOwner = 1;
  ASSERT_EQ(vexoSession(&ctx), 0) << ctx.errorText;
  auto logons = calls("dpaInitEx");
  EXPECT_NE(logons.back().find("node= owner= pw=<empty>"), std::string::npos) << logons.back();
  endSession();
}

}  // namespace
