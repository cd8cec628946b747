// Test fixture of the storage stand-in: every test gets its own directory
// with a client option file and a store made by depotadm, and reaches the
// library the way the agent does, through dlopen and the 43 names.
#ifndef VEXO_DEPOT_FIXTURE_H
#define VEXO_DEPOT_FIXTURE_H

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "depot.h"
#include "depot_helpers.h"

// The stand-in of the build, loaded once per test program.
inline DepotApi& depotApi() {
  static DepotApi api;
  if (api.handle == nullptr && !api.load(DEPOT_LIB_DIR "/libApiDP64.so")) {
    ADD_FAILURE() << "cannot load the stand-in: " << dlerror();
  }
  return api;
}

class DepotTest : public ::testing::Test {
 protected:
  std::string dir, store, opt;
  DepotApi& api = depotApi();

  void SetUp() override {
    char tmpl[] = "/tmp/depot-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    store = dir + "/store";
    opt = dir + "/dpt.opt";
    writeOptions("");
    ASSERT_EQ(0, adm("init"));
    ASSERT_EQ(0, adm("register node1 secret1"));
    setenv("DPAI_CONFIG", opt.c_str(), 1);
  }

  void TearDown() override {
    if (setUpDone) api.dpaCleanUp(1);
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }

  // The client option file: the store, the node, then the extra lines.
  void writeOptions(const std::string& extra) {
    std::ofstream f(opt);
    f << "* client options of one test\nSTOREDIR " << store << "\nNODENAME node1\n" << extra;
  }

  // Runs depotadm on the test's store; returns its exit code, output in out.
  int adm(const std::string& args, std::string* out = nullptr) {
    return depotAdm(DEPOTADM_PATH, store, args, out);
  }

  bool setUpDone = false;
  void setUpApi() {
    S_envSetUp env;
    memset(&env, 0, sizeof env);
    env.stVersion = 4;
    snprintf(env.dpaiConfig, sizeof env.dpaiConfig, "%s", opt.c_str());
    ASSERT_EQ(0, api.dpaSetUp(1, &env));
    setUpDone = true;
  }

  int logon(dsUint32_t& h, const char* node = "node1", const char* pw = "secret1",
            const char* options = nullptr) {
    DepotLogonRecord r(node, pw, options);
    return api.dpaInitEx(&h, &r.in, &r.out);
  }

  dsUint32_t session() {
    if (!setUpDone) setUpApi();
    dsUint32_t h = 0;
    EXPECT_EQ(0, logon(h));
    EXPECT_NE(0u, h);
    return h;
  }

  int registerFs(dsUint32_t h, const char* fs) {
    S_regFSData r;
    memset(&r, 0, sizeof r);
    r.stVersion = 1;
    r.fsName = const_cast<char*>(fs);
    r.fsType = const_cast<char*>("ORACLE");
    r.fsAttr.fsInfoLength = 14;
    memcpy(r.fsAttr.fsInfo, "VEX for Oracle", 14);
    return api.dpaRegisterFS(h, &r);
  }

  static S_dpaObjName name(const char* fs, const char* hl, const char* ll) {
    S_dpaObjName n;
    memset(&n, 0, sizeof n);
    snprintf(n.fs, sizeof n.fs, "%s", fs);
    snprintf(n.hl, sizeof n.hl, "%s", hl);
    snprintf(n.ll, sizeof n.ll, "%s", ll);
    n.objType = DPA_OBJTYPE_FILE;
    return n;
  }

  // Sends one object in blocks inside an open transaction; returns the
  // first failing code or 0.
  int sendObject(dsUint32_t h, const char* ll, const std::string& data, size_t block = 1000,
                 const char* mc = nullptr) {
    S_dpaObjName n = name("/vedivuz", "/", ll);
    ObjAttr a;
    memset(&a, 0, sizeof a);
    a.stVersion = 2;
    snprintf(a.owner, sizeof a.owner, "oracle");
    a.sizeEstimate.lo = static_cast<uint32_t>(data.size());
    char info[DPA_OBJINFO_MAX] = "stStream";
    a.objInfoLength = DPA_OBJINFO_MAX;
    a.objInfo = info;
    a.mcNameP = const_cast<char*>(mc);
    int rc = api.dpaSendObj(h, stBackup, nullptr, &n, &a, nullptr);
    if (rc != 0) return rc;
    for (size_t off = 0; off < data.size(); off += block) {
      DataBlk b;
      memset(&b, 0, sizeof b);
      b.stVersion = 2;
      b.bufferLen = static_cast<uint32_t>(std::min(block, data.size() - off));
      b.bufferPtr = const_cast<char*>(data.data() + off);
      rc = api.dpaSendData(h, &b);
      if (rc != 0) return rc;
      if (b.numBytes != b.bufferLen) return -1000;
    }
    return api.dpaEndSendObj(h);
  }

  // Sends and commits one object; returns the first failing code or 0.
  int backup(dsUint32_t h, const char* ll, const std::string& data) {
    int rc = api.dpaBeginTxn(h);
    if (rc != 0) return rc;
    rc = sendObject(h, ll, data);
    uint16_t reason = 99;
    int end = api.dpaEndTxn(h, rc == 0 ? DPA_VOTE_COMMIT : DPA_VOTE_ABORT, &reason);
    return rc != 0 ? rc : (end != 0 ? end : reason);
  }

  // Runs a type-1 query; answers in out, returns the first fetch's code
  // when it was not 2200, else the code that ended the answers.
  int query(dsUint32_t h, const char* fs, const char* hl, const char* ll,
            std::vector<S_qryRespBackupData>& out, uint8_t state = DPA_OBJ_ANY,
            const dsDate_t* pit = nullptr, const char* owner = nullptr) {
    out.clear();
    S_dpaObjName n = name(fs, hl, ll);
    qryBackupData q;
    memset(&q, 0, sizeof q);
    q.stVersion = 2;
    q.objName = &n;
    q.owner = const_cast<char*>(owner);
    q.objState = state;
    if (pit != nullptr) q.pitDate = *pit;
    int rc = api.dpaBeginQuery(h, qtBackup, &q);
    if (rc != 0) return rc;
    for (;;) {
      S_qryRespBackupData a;
      memset(&a, 0, sizeof a);
      a.stVersion = 6;
      DataBlk b;
      memset(&b, 0, sizeof b);
      b.stVersion = 2;
      b.bufferLen = sizeof a;
      b.bufferPtr = reinterpret_cast<char*>(&a);
      rc = api.dpaGetNextQObj(h, &b);
      if (rc != DPA_RC_MORE_DATA) break;
      EXPECT_EQ(sizeof a, b.numBytes);
      out.push_back(a);
    }
    EXPECT_EQ(0, api.dpaEndQuery(h));
    return rc;
  }

  // Reads one object back in blocks; the endings of each block in ends.
  int restore(dsUint32_t h, dsStruct64_t id, std::string& data, uint32_t block = 1000,
              std::vector<int>* ends = nullptr) {
    data.clear();
    dpaGetList l;
    memset(&l, 0, sizeof l);
    l.stVersion = 2;
    l.numObjId = 1;
    l.objId = &id;
    int rc = api.dpaBeginGetData(h, 1, gtBackup, &l);
    if (rc != 0) return rc;
    rc = api.dpaGetObj(h, &id, nullptr);
    std::vector<char> buf(block);
    while (rc == DPA_RC_MORE_DATA) {
      DataBlk b;
      memset(&b, 0, sizeof b);
      b.stVersion = 2;
      b.bufferLen = block;
      b.bufferPtr = buf.data();
      rc = api.dpaGetData(h, &b);
      if (rc == DPA_RC_MORE_DATA || rc == DPA_RC_FINISHED) data.append(buf.data(), b.numBytes);
      if (ends != nullptr) ends->push_back(rc == DPA_RC_FINISHED ? -static_cast<int>(b.numBytes)
                                                                 : static_cast<int>(b.numBytes));
    }
    api.dpaEndGetObj(h);
    api.dpaEndGetData(h);
    return rc == DPA_RC_FINISHED ? 0 : rc;
  }

  // Files left in the store's staging area and data directory.
  int countFiles(const std::string& sub) {
    std::string cmd = "find '" + store + "/" + sub + "' -type f | wc -l";
    FILE* p = popen(cmd.c_str(), "r");
    int n = -1;
    if (p != nullptr) {
      if (fscanf(p, "%d", &n) != 1) n = -1;
      pclose(p);
    }
    return n;
  }

  static std::string pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
      x = x * 1103515245u + 12345u;
      s[i] = static_cast<char>(x >> 16);
    }
    return s;
  }

  // Runs fn in a child process; returns its exit code (fn's result).
  template <typename Fn>
  static int inChild(Fn fn) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 200;
  }
};

#endif
