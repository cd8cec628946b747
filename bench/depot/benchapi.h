// The benchmarks' calls of a storage stand-in loaded with dlopen: set-up and
// log-on of the node BENCH as the agent makes them, and a backup query.
#ifndef VEXO_BENCHAPI_H
#define VEXO_BENCHAPI_H

#include <cstdio>
#include <cstring>
#include <string>

#include "depot_helpers.h"
#include "dpaapi.h"

inline int benchLogon(DepotApi& api, const std::string& opt, dsUint32_t& h) {
  S_envSetUp env;
  memset(&env, 0, sizeof env);
  env.stVersion = 4;
  snprintf(env.dpaiConfig, sizeof env.dpaiConfig, "%s", opt.c_str());
  int rc = api.dpaSetUp(1, &env);
  if (rc != 0) return rc;
  DepotLogonRecord r("BENCH", "bench1");
  return api.dpaInitEx(&h, &r.in, &r.out);
}

// The name of an object.
inline S_dpaObjName benchName(const char* fs, const char* hl, const std::string& ll) {
  S_dpaObjName n;
  memset(&n, 0, sizeof n);
  snprintf(n.fs, sizeof n.fs, "%s", fs);
  snprintf(n.hl, sizeof n.hl, "%s", hl);
  snprintf(n.ll, sizeof n.ll, "%s", ll.c_str());
  n.objType = DPA_OBJTYPE_FILE;
  return n;
}

// A backup query of the active objects of n (up to pit, when given) to its
// end, each answer handed to onAnswer; the number of answers, -1 on a failure.
template <typename Fn>
long benchQuery(DepotApi& api, dsUint32_t h, S_dpaObjName n, const dsDate_t* pit, Fn onAnswer) {
  qryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = 2;
  q.objName = &n;
  q.objState = DPA_OBJ_ACTIVE;
  if (pit != nullptr) q.pitDate = *pit;
  if (api.dpaBeginQuery(h, qtBackup, &q) != 0) return -1;
  S_qryRespBackupData a;
  DataBlk b;
  memset(&b, 0, sizeof b);
  b.stVersion = 2;
  b.bufferLen = sizeof a;
  b.bufferPtr = reinterpret_cast<char*>(&a);
  long count = 0;
  int rc;
  while ((rc = api.dpaGetNextQObj(h, &b)) == DPA_RC_MORE_DATA) {
    ++count;
    onAnswer(a);
  }
  api.dpaEndQuery(h);
  return rc == DPA_RC_FINISHED || rc == DPA_RC_NO_MATCH ? count : -1;
}

#endif
