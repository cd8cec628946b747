// Fixture of the piece query and deletion tests: a store of the test's own
// with the agent's filespace and seeded objects, the agent's password file,
// a context record set up as after sbtinit2 with no session open, and the
// reply freed at the end.
#ifndef VX_QUERYTEST_H
#define VX_QUERYTEST_H

#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "oracle/common/test/depotsession.h"
#include "oracle/common/sbtapi.h"
#include "oracle/common/sbtpiece.h"
#include "oracle/common/sbtquery.h"
#include "oracle/common/vexoinit.h"
#include "thrd/vxthread.h"
#include "oracle/unx/vexopswd.h"

namespace querytest {

inline const char kFs[] = "/vedivuz";   // the agent's default filespace

class Pieces : public agenttest::DepotSession {
 protected:
  std::string extraOptions() override { return "VEXO_PSWDPATH " + dir + "/pw\n"; }

  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    DepotSession::SetUp();
    if (HasFatalFailure()) return;
    // The entry points open their own sessions.
    api->ddpaTerminate(DpaApiStatusObjP, ctx.dpaHandle);
    ctx.dpaHandle = 0;
    char pw[VEXO_PSWD_SIZE] = "secret1";
    ASSERT_EQ(psvexoUpdatePswd(pw, &ctx), 0);
    ctx.state = ORC_STATE_SETUP;
    ASSERT_EQ(adm(std::string("seed-fs NODE1 ") + kFs), 0);
    // The record is the context of an open session, as sbtinit2 leaves it.
    psMutexLock(&initMutex);
    short rc = vexoSessionOpen(&ctx);
    psMutexUnlock(&initMutex);
    ASSERT_EQ(rc, 0);
  }

  void TearDown() override {
    sbtFreeInfoReply(&ctx);
    // The session's end, as sbtend makes it, without the fixture's own
    // storage-API object and session.
    DDpaApi* own = gDpaApiObjP;
    uint32_t handle = ctx.dpaHandle;
    gDpaApiObjP = nullptr;
    vexoSessionEnd(&ctx);
    gDpaApiObjP = own;
    ctx.dpaHandle = handle;
    DepotSession::TearDown();
  }

  // An object of piece name in the agent's filespace; attrs as depotadm takes them.
  void seed(const std::string& name, const std::string& attrs = "") {
    std::string out;
    ASSERT_EQ(adm(std::string("seed-obj NODE1 ") + kFs + " / '/" + name + "' " + attrs, &out), 0)
        << out;
  }

  // Runs one SQL statement on the stand-in's store, for states depotadm
  // cannot seed.
  void storeSql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((store + "/depot.db").c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
    sqlite3_free(err);
    sqlite3_close(db);
  }

  // Piece names (without the leading "/") of the active objects in the store.
  std::vector<std::string> activePieces() {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((store + "/depot.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT ll FROM objects WHERE state = 1 ORDER BY id", -1, &st,
                                 nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
      names.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) + 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return names;
  }

  // A null-terminated list of the names.
  struct List {
    std::vector<std::string> names;
    std::vector<char*> ptrs;
    explicit List(std::vector<std::string> n) : names(std::move(n)) {
      for (auto& s : names) ptrs.push_back(s.data());
      ptrs.push_back(nullptr);
    }
    char** get() { return ptrs.data(); }
  };

  int info(std::vector<std::string> names, sbtbfinfo** reply) {
    List l(std::move(names));
    return sbtinfo2(&ctx, 0, l.get(), reply);
  }
  int remove(std::vector<std::string> names) {
    List l(std::move(names));
    return sbtremove2(&ctx, 0, l.get());
  }

  // The entry types of a reply up to and with its end marker.
  static std::vector<uint64_t> types(const sbtbfinfo* r, size_t max) {
    std::vector<uint64_t> t;
    for (size_t i = 0; i < max; i++) {
      t.push_back(r[i].type);
      if (r[i].type == SBTBFINFO_END) break;
    }
    return t;
  }
  static uint64_t u64(const sbtbfinfo& e) { return *static_cast<uint64_t*>(e.value); }
  static std::string text(const sbtbfinfo& e) { return static_cast<const char*>(e.value); }

  // What the session leaves after every call that logged on.
  void expectSessionEnded() {
    EXPECT_EQ(ctx.state, ORC_STATE_IDLE);
    EXPECT_EQ(ctx.dpaHandle, 0u);
    EXPECT_EQ(calls("dpaInitEx").size(), calls("dpaTerminate").size());
  }
  size_t logons() { return calls("dpaInitEx").size(); }
};

}  // namespace querytest

#endif
