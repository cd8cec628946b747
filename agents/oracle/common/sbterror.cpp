/* The error and command entry points: sbterror hands the backup tool the SBT
   error number and the text that the last failing entry point left in the
   context record; sbtcommand accepts any vendor command and does nothing with
   it. Also the (empty) mapping of agent return codes to messages. */
#include "sbtint.h"

static const char* const FILENAME = __FILE__;

/* The message for an agent code that has none of its own. */
enum { SBT_UNKNOWN_RC_MSG = 4 };

SBT_EXPORT int sbterror(void* ctx, unsigned long, unsigned long* err, void** nativeMsg,
                        void** utf8Msg) {
  static const char name[] = "sbterror()";
  if (!SBT_ENTER_AREA(ctx, name)) return -1;
  orcObj_t* rec = static_cast<orcObj_t*>(ctx);
  /* The text is handed out in place; it must end inside the record. */
  rec->errorText[sizeof rec->errorText - 1] = '\0';
  if (err != nullptr) *err = (unsigned long)rec->sbtErrorCode;
  if (nativeMsg != nullptr) *nativeMsg = rec->errorText;
  if (utf8Msg != nullptr) *utf8Msg = nullptr;
  int code = (int)rec->sbtErrorCode;
  SBT_TRACE(TR_ORCLEVEL2, RMANTRC_DETAIL,
            " %s:  Error Code = %d, Native Message = '%s', Unicode Message = '%s'\n", name, code,
            rec->errorText, "<NULL>");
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
