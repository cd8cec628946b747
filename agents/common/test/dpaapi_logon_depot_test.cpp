// Log-on and object groups of the API object against the storage stand-in:
// an expired password changed through the callback and stored for the next
// log-on, and a group opened, blocked by its open leader, reopened over it,
// given a member and closed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "depot_helpers.h"
#include "common/dpaapiobj.h"

namespace {

int freshPassword(short rc, int, char*, char*, char* newPassword, unsigned size, char*) {
  snprintf(newPassword, size, "%s", rc == DPA_RC_PW_EXPIRED ? "fresh2" : "");
  return 0;
}

class ApiObjectDepot : public ::testing::Test {
protected:
  DBaseApiStatus status;
  DDpaApiDL* api = nullptr;
  std::string work, store, opt;

  void SetUp() override {
    char tmpl[] = "/tmp/logondepot-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    work = tmpl;
    store = work + "/store";
    opt = work + "/dpt.opt";
    std::ofstream(opt) << "STOREDIR " << store << "\nPASSWORDACCESS PROMPT\n";
    ASSERT_EQ(adm("init"), 0);
    ASSERT_EQ(adm("register node1 secret1"), 0);
    ASSERT_EQ(adm("register node2 old2 -expired"), 0);
    setenv("DPAI_CONFIG", opt.c_str(), 1);
    setenv("DPAI_DIR", work.c_str(), 1);
    setenv("DPAI_LOG", work.c_str(), 1);
    api = new DDpaApiDL();
    ASSERT_EQ(api->Setup(), 0);
    RC_TYPE type = 0;
    ASSERT_EQ(api->Init(&status, &type), 0) << type;
  }
  void TearDown() override {
    if (api != nullptr) {
      api->Term(&status);
      api->Cleanup();
      delete api;
    }
    std::string cmd = "rm -rf '" + work + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << work;
  }
  int adm(const std::string& args) { return depotAdm(DEPOTADM_PATH, store, args); }
  short logon(const char* node, const char* pw, unsigned* h) {
    std::string n = node, p = pw;
    return api->Logon(&status, nullptr, h, n.data(), nullptr, nullptr, p.data(), nullptr,
                      opt.data(), freshPassword);
  }
};

TEST_F(ApiObjectDepot, ExpiredPasswordIsChangedAndKept) {
  unsigned h = 0;
  EXPECT_EQ(logon("node1", "wrong", &h), DPA_RC_AUTH_FAILURE);
  EXPECT_EQ(h, 0u);

  EXPECT_EQ(logon("node2", "old2", &h), 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(api->Logoff(&status, h), 0);
  EXPECT_STREQ(api->getDptNode(), "node2");

  // The server holds the new password now, and so does the object.
  h = 0;
  EXPECT_EQ(logon("node2", "old2", &h), DPA_RC_AUTH_FAILURE);
  EXPECT_STREQ(api->getDptNode(), "node2");
  ApiSessInfo info;
  EXPECT_EQ(api->Logon(&status, &info, &h), 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(info.stVersion, 3);
  EXPECT_EQ(api->Logoff(&status, h), 0);
}

TEST_F(ApiObjectDepot, GroupLifecycle) {
  unsigned h = 0;
  ASSERT_EQ(logon("node1", "secret1", &h), 0);
  char fs[] = "/grp", type[] = "ORACLE";
  S_regFSData reg{};
  reg.stVersion = 1;
  reg.fsName = fs;
  reg.fsType = type;
  ASSERT_EQ(api->registerFilespace(&status, h, &reg), 0);

  S_dpaObjName name{};
  snprintf(name.fs, sizeof name.fs, "/grp");
  snprintf(name.hl, sizeof name.hl, "/");
  snprintf(name.ll, sizeof name.ll, "/leader");
  name.objType = DPA_OBJTYPE_FILE;
  ObjAttr attr{};
  attr.stVersion = 2;
  dsStruct64_t first{0, 0}, second{0, 0};
  EXPECT_EQ(api->groupOpen(&status, h, &name, &attr, nullptr, &first, 0), 0);
  EXPECT_NE(first.hi | first.lo, 0u);

  // The open leader of the same name blocks a second open, unless it is
  // deleted first.
  dsStruct64_t unused{0, 0};
  EXPECT_EQ(api->groupOpen(&status, h, &name, &attr, nullptr, &unused, 0), 116);
  EXPECT_EQ(api->groupOpen(&status, h, &name, &attr, nullptr, &second, 1), 0);
  EXPECT_NE(second.hi | second.lo, 0u);
  EXPECT_FALSE(second.hi == first.hi && second.lo == first.lo);

  S_dpaObjName member = name;
  snprintf(member.ll, sizeof member.ll, "/member");
  EXPECT_EQ(api->groupAdd(&status, h, &member, &attr, second, 2), 0);
  dsUint16_t reason = 99;
  EXPECT_EQ(api->groupClose(&status, h, &name, &reason), 0);
  EXPECT_EQ(reason, 0u);
  // Closed: no open leader of the name is left to block an open.
  dsStruct64_t third{0, 0};
  EXPECT_EQ(api->groupOpen(&status, h, &name, &attr, nullptr, &third, 0), 0);
  EXPECT_EQ(api->groupDelete(&status, h, third), 0);
  EXPECT_EQ(api->Logoff(&status, h), 0);
}

}  // namespace
