/* Platform helpers of the client layer: byte order, the default locations of
   the storage API's and the agent's files, the console (screen size and
   clearing, waiting for keys, reading a password without echo, telling whether
   standard output is redirected), directory creation, disk space, a file test
   and thread attributes. Failures are return codes and trace lines; nothing
   here shows a message. The console functions change process-wide signal
   actions and are meant for the single-threaded utilities. */
#ifndef VX_PSUNIX_H
#define VX_PSUNIX_H

/* Return codes of these helpers. */
enum {
  PS_RC_STATVFS = 401,       /* the file system cannot be examined */
  PS_RC_MKDIR = 403,         /* a directory cannot be created, or a path element is no directory */
  PS_RC_PATH_TOO_LONG = 404,
  PS_RC_INTERNAL = 419,      /* internal or console error */
  PS_RC_NOT_FULL_PATH = 424,
  PS_RC_NO_ROOM = 1702       /* the text does not fit in the caller's buffer */
};

/* Longest directory part psCreateDirectory accepts. */
enum { DS_PATH_MAX = 1023 };

/* Byte order: two- and four-byte values stored most significant byte first. */
void psSetTwo(unsigned char* p, unsigned short v);
unsigned short psGetTwo(unsigned char* p);
void psSetFour(unsigned char* p, unsigned v);
unsigned psGetFour(unsigned char* p);

/* Default locations. Each writes a NUL-terminated text of at most size bytes
   (terminator included) and returns 0 or 1702 (buf then holds ""). */
int psGetDEPOAPIDir(char* buf, int size);
int psGetDEPOAPILog(char* buf, int size);
int psGetDEPOAPIConfig(char* buf, int size);
int psGetAgentDir(char* buf, int size);
int psGetAgentLog(char* buf, int size);
int psGetAgentConfig(char* buf, int size);

/* Console. */
void psClearScrn();
void psGetScreenSize(unsigned* rows, unsigned* cols);
int psIsStdoutRedirected();
int psWaitForEnterKey();
char psWaitForSpecifedKeys(const char* keys);
/* Reads a line from the terminal without echo into buf (at most size - 1
   characters kept, the rest of the line dropped); returns its length, or -1.
   An interrupted read returns 0 with buf cleared, then passes the interrupt
   on. upper 1: the text is upper-cased. */
int readPassword(char* buf, unsigned size, int upper);

/* Files. */
int psCreateDirectory(const char* path);
int psGetDiskSpaceInfo(const char* path, unsigned long& freeBytes, unsigned long& totalBytes);
int psGetFreeDiskBytes(const char* path, unsigned long& freeBytes);
int psGetDiskSize(const char* path, unsigned long& totalBytes);
int psIsAFile(const char* path, int& isFile);

/* Threads: initialises the request's attribute (attrP) and makes it
   joinable; the first non-zero result of the two calls, else 0. */
struct ThreadCreate;
int psThreadSetAttr(ThreadCreate* request);

#endif
