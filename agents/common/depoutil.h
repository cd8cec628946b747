/* Ready-made exchanges with the storage server, each one complete call on an
   open API session through the process's API object gDpaApiObjP:

   - the queries of active backup objects, of backup objects and of
     filespaces, which append a copy of every accepted answer to the
     caller's list, and three orderings of backup answers;

   Every exchange takes the caller's status object (handed to each wrapper),
   an optional cancel flag (read before every step: 0 go on, anything else
   stops; NULL never cancels) and a message buffer of DEPO_MSG_SIZE bytes that
   receives the API's text for the code of the first failed call. */
#ifndef VX_DEPOUTIL_H
#define VX_DEPOUTIL_H

#include "dpaapiobj.h"
#include "linkedlist.h"
#include "vxnumdate.h"

/* The process's storage-API object; null while there is none. */
extern DDpaApi* gDpaApiObjP;

/* The caller's message buffer: 1024 bytes, texts of at most 1023. */
enum { DEPO_MSG_SIZE = 1024 };

/* Codes of the exchanges. */
enum {
  DEPO_RC_OK = 0,
  DEPO_RC_NO_MEMORY = LL_RC_NO_MEMORY, /* 102: a list node could not be had */
  DEPO_RC_NO_BACKUP_MATCH = 112,       /* no matching backup object */
  DEPO_RC_NO_FS_MATCH = 113,           /* no matching filespace */
  DEPO_RC_CANCELLED = 415,             /* the cancel flag stopped the exchange */
  DEPO_RC_API_FAILED = 418             /* an API call failed; its text is in the buffer */
};

/* Answer buffer lengths handed to the fetches. */
enum {
  DEPO_ABACKUP_ANSWER_LEN = 2680,
  DEPO_BACKUP_ANSWER_LEN = 3064,
  DEPO_FS_ANSWER_LEN = 1604
};

/* Every active backup object matching objName. */
int qryActiveBackupObjects(DBaseApiStatus* status, unsigned dpaHandle, S_dpaObjName objName,
                           int* cancelledP, CLinkedList<S_qryARespBackupData>& depoInfoList,
                           char* msg);
/* Every backup object matching objName, in objState (the API's selector),
   owned by owner (NULL: any) and inserted by queryPit (all zero: no limit). */
int qryBackupObjects(DBaseApiStatus* status, unsigned dpaHandle, unsigned char objState,
                     nfDate queryPit, S_dpaObjName objName, char* owner, int* cancelledP,
                     CLinkedList<S_qryRespBackupData>& depoInfoList, char* msg);
/* Every filespace of type fsType whose name matches fsName (a name, or a
   pattern with '*'); objState is traced only. */
int qryFilespaces(DBaseApiStatus* status, unsigned dpaHandle, unsigned char objState,
                  char* fsName, char* fsType, int* cancelledP,
                  CLinkedList<S_qryRespFSData>& depoInfoList, char* msg, int caseSensitive);

/* Orderings of backup answers: 1, -1 or 0 as the first is greater, smaller
   or equal. By restore order (five words, first word first) or by object id
   (64 bits, the high half first). The P form takes the addresses of two
   elements of an array of record pointers. */
int compareRestoreOrder(S_qryRespBackupData* sortElement1, S_qryRespBackupData* sortElement2);
int compareRestoreOrderP(S_qryRespBackupData** sortElement1, S_qryRespBackupData** sortElement2);
int compareObjId(S_qryRespBackupData* sortElement1, S_qryRespBackupData* sortElement2);

#endif
