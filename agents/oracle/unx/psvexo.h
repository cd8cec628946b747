/* The agent's Unix platform layer: its fixed directories and default file
   names, the environment, host and user names, the process id, the writers of
   the error log (the locked append of a line, and the pre-catalog writer),
   the naming of the agent's message catalog and thin file-descriptor calls.
   Every buffer argument of a path holds VEXO_PATH_SIZE bytes. */
#ifndef VX_PSVEXO_H
#define VX_PSVEXO_H

/* Names and places. */
#define VEXO_ERRORLOG_NAME   "vexoerror.log"
#define VEXO_OPTFILE_NAME    "vexo.opt"
#define VEXO_OPTFILE_ENV     "VEXO_OPTFILE"
#define VEXO_CATALOG_NAME    "vexo.cat"
#define VEXO_DEFAULT_LANG    "AMENG"

/* Size of the buffers of psvexoGetNodeName and psvexoGetOwnerName. */
enum { VEXO_HOSTUSER_SIZE = 65 };

/* Fixed directories and files; each writes its text into the caller's
   buffer and returns 0, or the code of the location function (the buffer is
   then empty). psvexoGetDpaiConfig writes nothing: this platform has no
   default client option file. */
int psvexoGetDpaiDir(char* dir);
int psvexoGetVexoDir(char* dir);
int psvexoGetDpaiConfig(char* file);
int psvexoGetDefaultOptfile(char* file);

/* Results of psGetEnvVariable. */
enum { PS_ENV_NOT_SET = 0, PS_ENV_SET = 1, PS_ENV_TOO_LONG = -1 };
/* PS_ENV_SET and the value in buffer when the variable is set, not empty and
   shorter than size; PS_ENV_TOO_LONG when it is set but does not fit (it is
   never cut); else PS_ENV_NOT_SET (also for a null or empty name, a null
   buffer or a size of 0 or less). buffer is empty unless PS_ENV_SET. */
int psGetEnvVariable(const char* name, char* buffer, short size);

/* The host name (at most 64 characters, else empty) and the login name of
   the real user (empty for root or when unknown) into a VEXO_HOSTUSER_SIZE
   buffer; both return 0. */
int psvexoGetNodeName(char* name);
int psvexoGetOwnerName(char* name);

/* The calling process's id: the "TID" of every error-log line and the key of
   the session table. */
unsigned psvexoGetID();

/* Appends text to the file path under a process mutex and an exclusive
   lockf lock on the whole file; a new file gets mode 0600. Links and files
   that are not regular are refused, as is a file another user made in a
   directory anyone may write; the first refusal or failure of the process
   is said once where its caller sees it (vexoErrorLogRefused). Nothing when
   path is empty. */
void psWriteError(const char* path, const char* text);

/* The pre-catalog writer: one line "<date> <time> TID<pid>  ==>  <text>" to
   vexoerror.log in the install directory, or in the current directory when
   the install directory is not writable. A log that cannot be written is
   said as psWriteError has it. The type is
   that of the message system's output routines. */
void psNonNlsErrorMsg(char* text);

/* Catalog naming: the agent catalog is "vexo.cat" whatever the language. */
void psNlsGetReposName(char* name, const char* language);
void psNlsGetDefaultReposName(char* name);
int  psNlsIsValidReposName(const char* name);
int  psIsLangCfgOptDisplayed();
void psgetMsgFileName(char* notUsed, char* name);
void writeToConsole(char* text);

/* File descriptors: the system call's result; -1 is traced under PCM.
   psOpen opens for reading and writing; mode 1 also creates and truncates
   (new files 0644). */
int psOpen(const char* path, int mode);
int psRead(int fd, void* buf, unsigned len);
int psWrite(int fd, const void* buf, unsigned len);
int psClose(int fd);
int psPipe(int* fds);
/* 1 when path is not null, not empty and begins with "/", else 0. */
int psIsAbsolutePathName(const char* path);

#endif
