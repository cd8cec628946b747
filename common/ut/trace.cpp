/* Trace output writers. Until the trace object can be created no statement
   has anywhere to go, so every writer returns at once and keeps errno. */
#include "trace.h"

TraceObject* traceObj = nullptr;

int trCanOutPut()
{
  return 0;
}

void TRACE_Fkt::operator()(bool, const char*, ...) {}

int trPrintf(const char*, unsigned, const char*, ...) { return 0; }
int trVPrintf(const char*, unsigned, const char*, va_list) { return 0; }
int trLogPrintf(const char*, unsigned, bool, const char*, ...) { return 0; }
int trPrint(const char*, ...) { return 0; }
int trOutTSTrMessage(const char*) { return 0; }
int trOutTrMessage(const char*) { return 0; }

int trPrintf(const char*, unsigned, const wchar_t*, ...) { return 0; }
int trVPrintf(const char*, unsigned, const wchar_t*, va_list) { return 0; }
int trLogPrintf(const char*, unsigned, bool, const wchar_t*, ...) { return 0; }
int trPrint(const wchar_t*, ...) { return 0; }
