/* The password command of agentcfg: asks for the node's current password and
   the new one twice, without echo, changes it on the storage server and, when
   the agent keeps its own password file, writes the new password there. */
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "common/psunix.h"
#include "ut/vexoIdent.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoglob.h"
#include "oracle/unx/vexopswd.h"
#include "oracle/utility/vexoutil.h"

static const char* const FILENAME = __FILE__;
static const char fn[] = "psvexoPassWord()";

enum {
  PW_INPUT_SIZE = 1025,  /* one terminal answer, terminator included */
  PW_APITEXT_SIZE = 1025,
  PW_MISMATCH_MAX = 3
};

/* One terminal answer; cleared on every road out of its scope. */
struct pwInput {
  char text[PW_INPUT_SIZE] = {};
  pwInput() = default;
  pwInput(const pwInput&) = delete;
  pwInput& operator=(const pwInput&) = delete;
  ~pwInput() { clear(); }
  void clear() { explicit_bzero(text, sizeof text); }
  /* Reads the answer to the prompt just shown. A terminal that cannot be
     read, or an interrupted read, leaves the answer empty. */
  size_t read() {
    clear();
    fflush(stdout);
    if (readPassword(text, sizeof text, 0) < 0) clear();
    return strlen(text);
  }
};

/* Copies a typed password into one of the caller's password buffers; -1
   after message 161 when it is longer than a password may be. */
static int takePassword(char* to, const pwInput& in) {
  size_t len = strlen(in.text);
  if (len > VEXO_PSWD_MAX) {
    NLPRINTF(161);
    return -1;
  }
  memcpy(to, in.text, len + 1);
  return 0;
}

/* Reads the current password and the new one twice into the three
   VEXO_PSWD_SIZE-byte buffers. 0 when all were read and the new ones agree;
   else -1 after the messages that say why, all three buffers cleared. */
static int readPasswords(char* current, char* newPw, char* confirm) {
  pwInput in;
  NLPRINTF(131);
  if ((NLPRINTF(250), in.read()) == 0) {
    NLPRINTF(258);
    return -1;
  }
  NLPRINTF(131);
  if (takePassword(current, in) != 0) return -1;

  if ((NLPRINTF(251), in.read()) == 0) {
    NLPRINTF(258);
    return -1;
  }
  for (int mismatches = 0;;) {
    NLPRINTF(131);
    if (takePassword(newPw, in) != 0) return -1;
    if ((NLPRINTF(252), in.read()) == 0) {
      NLPRINTF(258);
      return -1;
    }
    NLPRINTF(131);
    if (takePassword(confirm, in) != 0) return -1;
    if (strcmp(newPw, confirm) == 0) return 0;
    if (++mismatches == PW_MISMATCH_MAX) {
      NLPRINTF(131);
      NLPRINTF(161);
      NLPRINTF(131);
      return -1;
    }
    NLPRINTF(162);
    NLPRINTF(131);
    if ((NLPRINTF(251), in.read()) == 0) {
      NLPRINTF(258);
      return -1;
    }
  }
}

int getPwInput(char* current, char* newPw, char* confirm) {
  int rc = readPasswords(current, newPw, confirm);
  if (rc != 0) {
    explicit_bzero(current, VEXO_PSWD_SIZE);
    explicit_bzero(newPw, VEXO_PSWD_SIZE);
    explicit_bzero(confirm, VEXO_PSWD_SIZE);
  }
  return rc;
}

/* The API's text for rc onto the error log and the screen (message 2). */
static void showApiFailure(unsigned handle, short rc) {
  char text[PW_APITEXT_SIZE];
  text[0] = '\0';
  gDpaApiObjP->AgtDpaRCMsg(DpaApiStatusObjP, handle, rc, text, sizeof text, nullptr);
  if (text[0] == '\0') snprintf(text, sizeof text, "storage API return code %d", (int)rc);
  vexoErrorMsg(text);
  NLPRINTF(2, text);
  VEXTRACE(TR_ORCLEVEL0, " %s: rc <%d>: %s\n", fn, (int)rc, text);
}

/* A run by the wrong user: message msgNum between empty lines; its code. */
static short refuseUser(short msgNum) {
  NLPRINTF(131);
  if (msgNum == 2620)
    NLPRINTF(2620);
  else
    NLPRINTF(2621);
  NLPRINTF(131);
  NLPRINTF(131);
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - rc <%d>\n", fn, (int)msgNum);
  return msgNum;
}

static int directoryOpens(const char* path) {
  DIR* d = opendir(path);
  if (d == nullptr) return 0;
  closedir(d);
  return 1;
}

short psvexoPassWord(orcObj_t* ctx) {
  VEXTRACE(TR_ORCLEVEL1, " %s: Entry\n", fn);
  NLPRINTF(2588);
  uid_t uid = getuid();
  if (ctx->noNodeNoOwner == 0) {
    if (uid != 0) return refuseUser(2620);
    const char* dir = ctx->optValue[OPT_VEXO_PSWDPATH];
    if (!directoryOpens(dir)) {
      NLPRINTF(131);
      NLPRINTF(2521, dir);
      NLPRINTF(131);
      VEXTRACE(TR_ORCLEVEL1, " %s: Exit - rc <%d>\n", fn, (int)VEXO_RC_PSWD_DIR);
      return VEXO_RC_PSWD_DIR;
    }
  } else if (uid == 0) {
    return refuseUser(2621);
  }

  vexoPswdBuffer current, newPw, confirm;
  if (getPwInput(current.text, newPw.text, confirm.text) != 0) {
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - the passwords were not entered, rc <-1>\n", fn);
    return -1;
  }
  confirm.clear();

  dpaApiVersionEx version;
  dpaInitExIn_t in;
  dpaInitExOut_t out;
  ddpaFillLogonRecords(&version, &in, &out, ctx->optValue[OPT_VEXO_NODE],
                       ctx->optValue[OPT_VEXO_OWNER], current.text,
                       ctx->optValue[OPT_DPAI_ORC_CONFIG], nullptr);

  dsUint32_t handle = 0;
  short rc = gDpaApiObjP->ddpaInitEx(DpaApiStatusObjP, &handle, &in, &out);
  ctx->dpaHandle = handle;
  /* An expired password still logs on, so that it can be changed. */
  if (rc != 0 && rc != DPA_RC_PW_EXPIRED) {
    showApiFailure(handle, rc);
    /* A failed log-on may still have left a session open. */
    if (handle != 0) gDpaApiObjP->ddpaTerminate(DpaApiStatusObjP, handle);
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - log-on failed, rc <%d>\n", fn, (int)rc);
    return rc;
  }

  /* The new file is written and synced beside the old one before the
     server is asked, and put in place only after its yes: no failure or
     kill leaves the file holding a password the server no longer takes
     while the new one is lost. */
  vexoPswdPending pending;
  if (ctx->noNodeNoOwner == 0) {
    short prepRc = psvexoPreparePswd(newPw.text, ctx, &pending);
    if (prepRc != 0) {
      newPw.clear();
      current.clear();
      gDpaApiObjP->ddpaTerminate(DpaApiStatusObjP, handle);
      NLPRINTF(163);
      VEXTRACE(TR_ORCLEVEL1, " %s: Exit - password file rc <%d>, nothing changed\n", fn,
               (int)prepRc);
      return VEXO_RC_PSWD_NOT_WRITTEN;
    }
  }

  rc = gDpaApiObjP->ddpaChangePW(DpaApiStatusObjP, handle, current.text, newPw.text);
  current.clear();
  newPw.clear();
  if (rc != 0) {
    if (ctx->noNodeNoOwner == 0) psvexoDiscardPswdFile(&pending);
    showApiFailure(handle, rc);
    gDpaApiObjP->ddpaTerminate(DpaApiStatusObjP, handle);
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - password change failed, rc <%d>\n", fn, (int)rc);
    return rc;
  }

  short fileRc = 0;
  if (ctx->noNodeNoOwner == 0) fileRc = psvexoCommitPswdFile(&pending);
  gDpaApiObjP->ddpaTerminate(DpaApiStatusObjP, handle);

  /* The server has the new password already; a file that still holds the
     old one makes every later log-on of the agent fail, so the run must
     not end as a success. */
  if (fileRc != 0) {
    NLPRINTF(160);
    char* text = nullptr;
    NLSPRINTF(text, 160);
    VEXTRACE(TR_ORCLEVEL0, " %s: password file rc <%d>: %s", fn, (int)fileRc,
             text != nullptr ? text : "");
    free(text);
    return VEXO_RC_PSWD_NOT_STORED;
  }
  NLPRINTF(260);
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", fn);
  return 0;
}
