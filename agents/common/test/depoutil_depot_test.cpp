// The ready-made exchanges against the storage stand-in, in a process of
// their own with the stand-in on the library search path and a store of the
// test's own: queries over seeded objects and filespaces, the walks that
// inactivate and delete them for real, filespace registration and update,
// and a message to the server's log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "depot_helpers.h"
#include "common/depoutil.h"

namespace {

// Runs the exchanges over a session with a store that each test gets for itself in a new temporary
// directory. SetUp builds and seeds the store through adm, points the API at it by environment
// variables, then loads the API, initialises it and logs on; TearDown ends the session, unloads
// the API and removes the directory. The tests share the handle h, the API object and the buffer
// msg with these two. One test carries objects from active to inactive to deleted, the other works
// on filespaces and the server's log.
class Depot : public ::testing::Test {
protected:
  DBaseApiStatus status;
  DDpaApiDL* api = nullptr;
  std::string work, store, opt;
  // 0 stands for no session: TearDown terminates a handle only when it is not 0.
  dsUint32_t h = 0;
  char msg[DEPO_MSG_SIZE];

  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/depoutil-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    work = tmpl;
    store = work + "/store";
    opt = work + "/dpt.opt";
    // The unnamed stream is closed at the end of this statement, so the options are on disk before
    // the API is set up. MAXOBJPERTXN 2 splits a walk over the five seeded objects into 2 + 2 + 1.
    std::ofstream(opt) << "STOREDIR " << store << "\nNODENAME node1\nMAXOBJPERTXN 2\n";
    ASSERT_EQ(adm("init"), 0);
    ASSERT_EQ(adm("register node1 secret1"), 0);
    // Of the three filespaces only /ora1 fits both the pattern /ora* and the type ORACLE: /ora2
    // fails on its type, /db on its name.
    ASSERT_EQ(adm("seed-fs node1 /ora1 ORACLE"), 0);
    ASSERT_EQ(adm("seed-fs node1 /ora2 OTHER"), 0);
    ASSERT_EQ(adm("seed-fs node1 /db ORACLE"), 0);
    for (int i = 1; i <= 5; i++)
      ASSERT_EQ(adm("seed-obj node1 /ora1 / /p" + std::to_string(i) + " id=" + std::to_string(i)), 0);
    setenv("DPAI_CONFIG", opt.c_str(), 1);
    setenv("DPAI_DIR", work.c_str(), 1);
    setenv("DPAI_LOG", work.c_str(), 1);
    api = new DDpaApiDL();
    // The exchanges are not passed an API object; they reach it through this global pointer.
    gDpaApiObjP = api;
    ASSERT_EQ(api->Setup(), 0);
    RC_TYPE type = 0;
    ASSERT_EQ(api->Init(&status, &type), 0) << type;
    DepotLogonRecord r("node1", "secret1");
    ASSERT_EQ(api->ddpaInitEx(&status, &h, &r.in, &r.out), 0);
  }
  void TearDown() override {
    // Google Test calls TearDown even after a failed assertion in SetUp, so neither the object nor
    // the session can be taken for granted here.
    if (api != nullptr) {
      if (h != 0) api->ddpaTerminate(&status, h);
      api->Term(&status);
      api->Cleanup();
      delete api;
    }
    gDpaApiObjP = nullptr;
    std::string cmd = "rm -rf '" + work + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << work;
  }
  int adm(const std::string& args, std::string* out = nullptr) {
    return depotAdm(DEPOTADM_PATH, store, args, out);
  }
  static S_dpaObjName name(const char* fs, const char* ll) {
    S_dpaObjName n;
    memset(&n, 0, sizeof n);
    strcpy(n.fs, fs);
    strcpy(n.hl, "/");
    strcpy(n.ll, ll);
    n.objType = DPA_OBJTYPE_FILE;
    return n;
  }
  int backups(CLinkedList<S_qryRespBackupData>& list, unsigned char state, const char* fs = "/ora1",
              const char* ll = "*") {
    nfDate none{};
    return qryBackupObjects(&status, h, state, none, name(fs, ll), nullptr, nullptr, list, msg);
  }
};

TEST_F(Depot, QueriesInactivateAndDeleteForReal) {
  CLinkedList<S_qryRespBackupData> list;
  ASSERT_EQ(backups(list, DPA_OBJ_ACTIVE), 0) << msg;
  EXPECT_EQ(list.getCount(), 5);

  CLinkedList<S_qryRespBackupData> none;
  EXPECT_EQ(backups(none, DPA_OBJ_ANY, "/ora1", "/nothing"), DEPO_RC_NO_BACKUP_MATCH);
  // Looks for the API's no-match code, 2, in the text.
  EXPECT_NE(std::string(msg).find("2"), std::string::npos) << msg;
  EXPECT_EQ(backups(none, DPA_OBJ_ANY, "/unknown"), DEPO_RC_NO_BACKUP_MATCH);
  EXPECT_EQ(none.getCount(), 0);

  CLinkedList<S_qryARespBackupData> active;
  EXPECT_EQ(qryActiveBackupObjects(&status, h, name("/ora1", "/p*"), nullptr, active, msg), 0);
  EXPECT_EQ(active.getCount(), 5);

  // Transactions of two: the five are made inactive, backwards.
  unsigned count = 0;
  EXPECT_EQ(inactivateBackupObjects(&status, h, nullptr, list, count, msg, 1), 0) << msg;
  // A count of 5 has to add up over three transactions, the last holding a single object.
  EXPECT_EQ(count, 5u);
  CLinkedList<S_qryRespBackupData> after;
  EXPECT_EQ(backups(after, DPA_OBJ_ACTIVE), DEPO_RC_NO_BACKUP_MATCH);
  // The query before found nothing and added nothing, so the five counted next all come from this
  // one.
  EXPECT_EQ(backups(after, DPA_OBJ_INACTIVE), 0);
  EXPECT_EQ(after.getCount(), 5);

  // The list still says active; the server refuses what is inactive now.
  EXPECT_EQ(inactivateBackupObjects(&status, h, nullptr, list, count, msg, 0), DEPO_RC_API_FAILED);
  // count held 5 from the first walk; 0 shows that a walk sets it afresh instead of adding to it.
  EXPECT_EQ(count, 0u);

  EXPECT_EQ(deleteBackupObjects(&status, h, nullptr, after, count, msg), 0) << msg;
  EXPECT_EQ(count, 5u);
  CLinkedList<S_qryRespBackupData> gone;
  EXPECT_EQ(backups(gone, DPA_OBJ_ANY), DEPO_RC_NO_BACKUP_MATCH);
}

TEST_F(Depot, FilespacesRegistrationAndTheServersLog) {
  CLinkedList<S_qryRespFSData> fs;
  char pattern[] = "/ora*", type[] = "ORACLE";
  EXPECT_EQ(qryFilespaces(&status, h, 0, pattern, type, nullptr, fs, msg, 1), 0) << msg;
  ASSERT_EQ(fs.getCount(), 1);
  EXPECT_STREQ(fs.getFirst()->fsName, "/ora1");
  char unknown[] = "/nowhere";
  EXPECT_EQ(qryFilespaces(&status, h, 0, unknown, type, nullptr, fs, msg, 1), DEPO_RC_NO_FS_MATCH);

  dpaFSAttr attr;
  memset(&attr, 0, sizeof attr);
  // "VEX for Oracle" is 14 bytes long; the information travels with a length and without a
  // terminator.
  attr.fsInfoLength = 14;
  memcpy(attr.fsInfo, "VEX for Oracle", 14);
  char fresh[] = "/fresh";
  EXPECT_EQ(registerFs(&status, msg, h, fresh, type, attr), 0) << msg;
  EXPECT_EQ(registerFs(&status, msg, h, fresh, type, attr), 0) << "registered already";
  EXPECT_EQ(updateFsBackupDate(&status, msg, h, fresh, attr, 16), 0) << msg;
  // Action 8 is a valid one, so the call gets as far as the server, and its code for an unknown
  // filespace, 124, shows up in the text.
  EXPECT_EQ(updateFsBackupDate(&status, msg, h, unknown, attr, 8), DEPO_RC_API_FAILED);
  EXPECT_NE(std::string(msg).find("124"), std::string::npos) << msg;
  std::string list;
  EXPECT_EQ(adm("filespaces", &list), 0);
  EXPECT_NE(list.find("/fresh"), std::string::npos) << list;

  // Without the message system the message cannot be had: the fixed text
  // goes out under the bare prefix.
  EXPECT_EQ(writeDepoServerLog(&status, msg, h, 700), 0) << msg;
  std::string log;
  EXPECT_EQ(adm("actlog", &log), 0);
  EXPECT_NE(log.find("Unable to  retrieve message from catalog"), std::string::npos) << log;
  EXPECT_NE(log.find("BKA"), std::string::npos) << log;
}

}  // namespace
