// A scripted in-process storage server for the ready-made exchanges: fakes of
// the entry points they call, installed into the API object's pointers, with
// the codes each call answers, the answers of a query, hooks that run at a
// chosen call (to set a cancel flag part-way) and a log of every call.
#ifndef VX_DEPOFAKE_H
#define VX_DEPOFAKE_H

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/depoutil.h"

namespace depofake {

// One fetch: its code, and the answer it delivers (empty: no bytes).
struct Fetch {
  short rc;
  std::vector<unsigned char> answer;
};

struct Server {
  // Codes by call number (from 0); a call past the end answers dflt.
  struct Script {
    std::vector<short> codes;
    short dflt = 0;
    int calls = 0;
    short next() { return calls < (int)codes.size() ? codes[calls++] : (calls++, dflt); }
  };
  std::vector<std::string> log;   // one line per call

  // Queries.
  Script begin, end;
  std::vector<Fetch> fetches;     // past the end: 121 with no bytes
  int fetchCalls = 0;
  dpaQueryType queryType = -1;
  std::string queryFs;            // qryFSData's name
  qryBackupData backupRecord{};
  S_dpaObjName queryName{};
  std::function<void(int)> onFetch;   // before fetch n (from 0) answers

  // Transactions and changes.
  short sessRc = 0;
  uint16_t maxObjPerTxn = 256;
  Script beginTxn, deleteObj;
  struct EndAnswer { short rc; uint16_t reason; };
  std::vector<EndAnswer> ends;    // past the end: (0, 0)
  int endCalls = 0;
  std::function<void(int)> onDelete;  // after change n (from 0) answered

  // Filespaces and log events.
  Script registerFs, updateFs, logEvent;
  S_regFSData regRecord{};
  std::string regName, regType;
  S_dpaFSUpd updRecord{};
  std::string updName;
  unsigned updAction = 0;
  struct LogRecord { dpaLogExIn_t in; std::string text; };
  std::vector<LogRecord> logged;   // every record handed over, answered or not
};

inline Server* server = nullptr;

template <typename T>
std::vector<unsigned char> bytesOf(const T& record) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&record);
  return std::vector<unsigned char>(p, p + sizeof record);
}

inline std::string nameOf(const S_dpaObjName& n) {
  return std::string(n.fs) + n.hl + n.ll;
}

extern "C" {
inline dsInt16_t fakeBeginQuery(dsUint32_t, dpaQueryType type, void* rec) {
  Server& s = *server;
  s.queryType = type;
  if (type == qtFilespace) s.queryFs = static_cast<qryFSData*>(rec)->fsName;
  if (type == qtBackup) {
    s.backupRecord = *static_cast<qryBackupData*>(rec);
    s.queryName = *s.backupRecord.objName;
  }
  if (type == qtBackupActive) s.queryName = *static_cast<qryABackupData*>(rec)->objName;
  s.log.push_back("beginQuery " + std::to_string(type));
  return s.begin.next();
}
inline dsInt16_t fakeGetNextQObj(dsUint32_t, DataBlk* blk) {
  Server& s = *server;
  int n = s.fetchCalls++;
  if (s.onFetch) s.onFetch(n);
  s.log.push_back("fetch");
  if (n >= (int)s.fetches.size()) return DPA_RC_FINISHED;   // the count stays as it was
  const Fetch& f = s.fetches[n];
  if (!f.answer.empty()) {
    memcpy(blk->bufferPtr, f.answer.data(), std::min<size_t>(f.answer.size(), blk->bufferLen));
    blk->numBytes = (uint32_t)f.answer.size();
  }
  return f.rc;
}
inline dsInt16_t fakeEndQuery(dsUint32_t) {
  server->log.push_back("endQuery");
  return server->end.next();
}
inline dsInt16_t fakeRCMsg(dsUint32_t, dsInt16_t rc, char* msg) {
  snprintf(msg, 64, "TEXT%d", rc);
  return 0;
}
inline dsInt16_t fakeQuerySessInfo(dsUint32_t, ApiSessInfo* info) {
  server->log.push_back("sessInfo");
  info->maxObjPerTxn = server->maxObjPerTxn;
  return server->sessRc;
}
inline dsInt16_t fakeBeginTxn(dsUint32_t) {
  server->log.push_back("beginTxn");
  return server->beginTxn.next();
}
inline dsInt16_t fakeDeleteObj(dsUint32_t, dpaDelType kind, dpaDelInfo info) {
  Server& s = *server;
  if (kind == dtInactivate)
    s.log.push_back("inactivate " + nameOf(*info.backInfo.objNameP) + " cg" +
                    std::to_string(info.backInfo.copyGroup) + " v" +
                    std::to_string(info.backInfo.stVersion));
  else
    s.log.push_back("delete " + std::to_string(info.backIDInfo.objId.hi) + ":" +
                    std::to_string(info.backIDInfo.objId.lo) + " v" +
                    std::to_string(info.backIDInfo.stVersion));
  int n = s.deleteObj.calls;
  short rc = s.deleteObj.next();
  if (s.onDelete) s.onDelete(n);
  return rc;
}
inline dsInt16_t fakeEndTxn(dsUint32_t, dsUint8_t vote, dsUint16_t* reason) {
  Server& s = *server;
  int n = s.endCalls++;
  s.log.push_back(vote == DPA_VOTE_COMMIT ? "commit" : "abort");
  Server::EndAnswer a = n < (int)s.ends.size() ? s.ends[n] : Server::EndAnswer{0, 0};
  *reason = a.reason;
  return a.rc;
}
inline dsInt16_t fakeRegisterFS(dsUint32_t, S_regFSData* rec) {
  Server& s = *server;
  s.regRecord = *rec;
  s.regName = rec->fsName ? rec->fsName : "<null>";
  s.regType = rec->fsType ? rec->fsType : "<null>";
  s.log.push_back("registerFS");
  return s.registerFs.next();
}
inline dsInt16_t fakeUpdateFS(dsUint32_t, char* fsName, S_dpaFSUpd* rec, unsigned action) {
  Server& s = *server;
  s.updRecord = *rec;
  s.updName = fsName ? fsName : "<null>";
  s.updAction = action;
  s.log.push_back("updateFS");
  return s.updateFs.next();
}
inline dsInt16_t fakeLogEventEx(dsUint32_t, dpaLogExIn_t* in, dpaLogExOut_t*) {
  Server& s = *server;
  s.logged.push_back({*in, in->message ? in->message : "<null>"});
  s.log.push_back("logEvent");
  return s.logEvent.next();
}
}

// Installs the fakes and an API object into gDpaApiObjP for the life of one
// test.
class Installed {
public:
  Server srv;
  DBaseApiStatus status;

  Installed() {
    server = &srv;
    DDpaApi::m_fndpaBeginQueryP = fakeBeginQuery;
    DDpaApi::m_fndpaGetNextQObjP = fakeGetNextQObj;
    DDpaApi::m_fndpaEndQueryP = fakeEndQuery;
    DDpaApi::m_fndpaRCMsgP = fakeRCMsg;
    DDpaApi::m_fndpaQuerySessInfoP = fakeQuerySessInfo;
    DDpaApi::m_fndpaBeginTxnP = fakeBeginTxn;
    DDpaApi::m_fndpaDeleteObjP = fakeDeleteObj;
    DDpaApi::m_fndpaEndTxnP = fakeEndTxn;
    DDpaApi::m_fndpaRegisterFSP = fakeRegisterFS;
    DDpaApi::m_fndpaUpdateFSP = fakeUpdateFS;
    DDpaApi::m_fndpaLogEventExP = fakeLogEventEx;
    gDpaApiObjP = new DDpaApiDL();
  }
  ~Installed() {
    delete gDpaApiObjP;
    gDpaApiObjP = nullptr;
    DDpaApi::ClearPointers();
    server = nullptr;
  }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

}  // namespace depofake

#endif
