/* Ready-made exchanges with the storage server, each one complete call on an
   open API session through the process's API object gDpaApiObjP:

   - the queries of active backup objects, of backup objects and of
     filespaces, which append a copy of every accepted answer to the
     caller's list, and three orderings of backup answers;
   - the walks that inactivate or delete every object of a list of backup
     answers, in transactions of at most the session's maximum number of
     objects;
   - filespace registration and update, and messages of the agent catalog
     sent to the server's log at once or kept in a list and sent later.

   Every exchange takes the caller's status object (handed to each wrapper),
   an optional cancel flag (read before every step: 0 go on, anything else
   stops; NULL never cancels) and a message buffer of DEPO_MSG_SIZE bytes that
   receives the API's text for the code of the first failed call. */
#ifndef VX_DEPOUTIL_H
#define VX_DEPOUTIL_H

#include "common/dpaapiobj.h"
#include "common/linkedlist.h"
#include "cu/vxnumdate.h"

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
  DEPO_RC_API_FAILED = 418,            /* an API call failed; its text is in the buffer */
  DEPO_RC_TXN_REFUSED = 1304,          /* a transaction could not be begun (the API's 157) */
  DEPO_RC_BAD_UPDATE_ACTION = 419      /* a filespace update action other than 8 and 16 */
};

/* The filespace update actions updateFsBackupDate sends. */
enum { DEPO_FSUPD_ACTION_8 = 8, DEPO_FSUPD_ACTION_16 = 16 };

/* One message kept for the server's log: its formatted text (at most 2303
   bytes, cut at a character boundary) and its catalog number. */
enum { DEPO_CACHED_TEXT_SIZE = 2304 };
typedef struct s_depoMsgList {
  char msgText[DEPO_CACHED_TEXT_SIZE];
  int msgNum;
} s_depoMsgList;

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

/* Makes every active object of the list inactive (by name and copy group),
   from the tail backwards when bDoBackwards is 1, else from the head;
   numInactivated counts the objects of the committed transactions. A change
   refused with 157 closes its transaction and the walk goes on. */
int inactivateBackupObjects(DBaseApiStatus* status, unsigned dpaHandle, int* cancelledP,
                            CLinkedList<S_qryRespBackupData>& depoInfoList,
                            unsigned& numInactivated, char* msg, int bDoBackwards);
/* Deletes every object of the list by its object id; numDeleted as above. */
int deleteBackupObjects(DBaseApiStatus* status, unsigned dpaHandle, int* cancelledP,
                        CLinkedList<S_qryRespBackupData>& depoInfoList, unsigned& numDeleted,
                        char* msg);

/* Registers filespace fsName of type fsType with the attributes; one that
   is registered already is success. */
int registerFs(DBaseApiStatus* status, char* msg, unsigned dpaHandle, char* fsName, char* fsType,
               dpaFSAttr fsAttr);
/* Updates filespace fsName with the attributes under fsUpdateAction, which
   must be 8 or 16 (else 419 and nothing is sent). */
int updateFsBackupDate(DBaseApiStatus* status, char* msg, unsigned dpaHandle, char* fsName,
                       dpaFSAttr fsAttr, unsigned fsUpdateAction);
/* Formats message msgNum of the agent catalog with its inserts and sends it
   to the server's log: the message id "BKA" and the number, the severity of
   the id's letter, the text after the id. */
int writeDepoServerLog(DBaseApiStatus* status, char* msg, unsigned dpaHandle, int msgNum, ...);
/* Formats message msgNum and appends it to list for a later
   writeCachedMsgs; always 0 (a message that cannot be kept is lost). */
int cacheMsgForDepoServerLog(CLinkedList<s_depoMsgList>* list, int msgNum, ...);
/* Sends the kept messages oldest first, removing each one the server took;
   at the first failure (418) it and the rest stay for a later call. */
int writeCachedMsgs(DBaseApiStatus* status, char* msg, unsigned dpaHandle,
                    CLinkedList<s_depoMsgList>* list);

/* Orderings of backup answers: 1, -1 or 0 as the first is greater, smaller
   or equal. By restore order (five words, first word first) or by object id
   (64 bits, the high half first). The P form takes the addresses of two
   elements of an array of record pointers. */
int compareRestoreOrder(S_qryRespBackupData* sortElement1, S_qryRespBackupData* sortElement2);
int compareRestoreOrderP(S_qryRespBackupData** sortElement1, S_qryRespBackupData** sortElement2);
int compareObjId(S_qryRespBackupData* sortElement1, S_qryRespBackupData* sortElement2);

#endif
