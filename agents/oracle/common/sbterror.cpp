/* The error and command entry points: sbterror hands the backup tool the SBT
   error number and the text that the last failing entry point left in the
   context record (for an area without an open session, the library's own
   answer); sbtcommand accepts any vendor command and does nothing with
   it. Also the (empty) mapping of agent return codes to messages. */
#include "sbtint.h"
#include "vexoinit.h"

static const char* const FILENAME = __FILE__;

/* The message for an agent code that has none of its own. */
enum { SBT_UNKNOWN_RC_MSG = 4 };

SBT_EXPORT int sbterror(void* ctx, unsigned long, unsigned long* err, void** nativeMsg,
                        void** utf8Msg) {
  static const char name[] = "sbterror()";
  if (!SBT_ENTER_AREA(ctx, name)) return -1;
  orcObj_t* rec = static_cast<orcObj_t*>(ctx);
  /* Only an open session's area holds what the library wrote there; any
     other area holds the backup tool's bytes and is answered from the
     library's own storage. */
  int code = SBT_E_GENERAL;
  char* text;
  if (vexoSessionCheck(rec)) {
    /* The text is handed out in place; it must end inside the record. */
    rec->errorText[sizeof rec->errorText - 1] = '\0';
    code = (int)rec->sbtErrorCode;
    text = rec->errorText;
  } else {
    text = sbtRefusalText(rec, name);
  }
  if (err != nullptr) *err = (unsigned long)code;
  if (nativeMsg != nullptr) *nativeMsg = text;
  if (utf8Msg != nullptr) *utf8Msg = nullptr;
  SBT_TRACE(TR_ORCLEVEL2, RMANTRC_DETAIL,
            " %s:  Error Code = %d, Native Message = '%s', Unicode Message = '%s'\n", name, code,
            text, "<NULL>");
  SBT_EXIT(name);
  return 0;
}

SBT_EXPORT int sbtcommand(void* ctx, unsigned long, char*) {
  static const char name[] = "sbtcommand()";
  if (!SBT_ENTER_AREA(ctx, name)) return -1;
  SBT_EXIT(name);
  return 0;
}

int agentRcMessage(int agentRc) {
  static const char name[] = "agentRcMessage()";
  VEXTRACE(TR_GENERAL, "Enter %s,\n  agentRc : %d\n", name, agentRc);
  VEXTRACE(TR_GENERAL,
           "An internal processing error has been detected.\n"
           "An unknown agent return code (%d) has been detected.\n",
           agentRc);
  VEXTRACE(TR_GENERAL, "Exit %s, msgNum = %d\n", name, (int)SBT_UNKNOWN_RC_MSG);
  return SBT_UNKNOWN_RC_MSG;
}
