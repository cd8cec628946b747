/* Files and formatted output: the portable stream wrappers (pk*, narrow and
   wide) with the rule of which files the process may trust, formatted output
   with a leading wide-argument mask, and the platform file layer (ps*):
   descriptors, directories, temporary names, record locks, symbolic links,
   the current-directory path of a bare file name, and the translation of
   the platform's error numbers into the system's codes.

   Paths handed to the platform layer must be shorter than PS_PATH_SIZE bytes;
   a longer one is refused as ENAMETOOLONG (code 119), never cut. */
#ifndef VX_FILE_H
#define VX_FILE_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>
#include <wchar.h>

/* ---- Codes ------------------------------------------------------------------ */

constexpr int PS_RC_OK              = 0;
constexpr int PS_RC_NOMEM           = 102;  /* E2BIG, ENOMEM */
constexpr int PS_RC_NOT_FOUND       = 104;  /* not found, or not a symbolic link */
constexpr int PS_RC_ACCESS          = 106;  /* access denied; remapped unexpected error */
constexpr int PS_RC_EXISTS          = 108;
constexpr int PS_RC_NOSPACE         = 111;
constexpr int PS_RC_NAME_TOO_LONG   = 119;
constexpr int PS_RC_UNEXPECTED      = 131;  /* unexpected system error */
constexpr int PS_RC_NOT_SUPPORTED   = 906;  /* operation not supported on this platform */

/* Bytes of a path buffer of the platform layer, terminator included. */
constexpr size_t PS_PATH_SIZE = 1024;
/* Bytes a wide path of pkFopen, pkRemove and pkCopyFile may take once
   converted (terminator included), and of each path of the wide pkRename. */
constexpr size_t PK_WIDE_PATH_SIZE   = 1024;
constexpr size_t PK_WIDE_RENAME_SIZE = 257;
/* Entries of the error-number translation table. */
constexpr int PS_ERRNO_TABLE_SIZE = 152;

/* ---- Stream wrappers -------------------------------------------------------- */

/* fopen. The wide form converts path and mode to multibyte text first; a path
   that takes PK_WIDE_PATH_SIZE bytes or more is refused (NULL, errno
   ENAMETOOLONG), as is text that cannot be converted (NULL, errno EILSEQ). */
FILE*    pkFopen(const char* path, const char* mode);
FILE*    pkFopen(const wchar_t* path, const wchar_t* mode);
/* fgets / fgetws and fputs / fputws: the platform's results unchanged. */
char*    pkFgets(char* buffer, int size, FILE* stream);
wchar_t* pkFgets(wchar_t* buffer, int size, FILE* stream);
int      pkFputs(const char* text, FILE* stream);
int      pkFputs(const wchar_t* text, FILE* stream);
/* remove / rename: 0 on success, not 0 on failure (errno tells why); a wide
   path that does not fit (see above) gives PS_RC_NAME_TOO_LONG. */
uint8_t  pkRemove(const char* path);
uint8_t  pkRemove(const wchar_t* path);
uint8_t  pkRename(const char* oldPath, const char* newPath);
uint8_t  pkRename(const wchar_t* oldPath, const wchar_t* newPath);
/* Copies a file: 1 when every byte reached the destination and both files
   were closed cleanly, 0 when either file cannot be opened or any read,
   write, flush or close fails. The destination is opened without following a
   symbolic link, created with mode 0600 when it does not exist, truncated,
   and must be a regular file. */
int      pkCopyFile(const char* from, const char* to);
int      pkCopyFile(const wchar_t* from, const wchar_t* to);
/* Whether this process may trust a file or directory whose status is st (as
   stat or fstat gave it): its owner must be the effective user or root
   (checked first), and neither its group nor others may write it. With
   stickyExcuses, a directory with the sticky bit may be written by others
   (as /tmp), since they cannot replace what they do not own there. */
enum PkTrust {
  PK_TRUST_OK = 0,
  PK_TRUST_OWNER,     /* owned by another user than the effective user or root */
  PK_TRUST_WRITABLE,  /* its group or others may write it */
};
struct stat;
PkTrust  pkTrustOf(const struct stat& st, bool stickyExcuses);
/* Opens a file this system writes in a place others may write too: never
   through a symbolic link, created with mode 0600 (and O_EXCL) when O_CREAT
   is among the open(2) flags, and only when it is a regular file (a FIFO or
   a device is refused at once, never waited on). An open for writing of a
   file that was there already is refused (EACCES) when another user than the
   effective user or root owns it and the directory is one anyone may write:
   such a file was planted. O_TRUNC cuts the file only once it passed these
   checks. fmode is the stream's fdopen mode. NULL with errno set on failure,
   EINVAL for a file that is not regular. */
FILE*    pkFopenRegular(const char* path, int flags, const char* fmode);
/* The same as a descriptor (close-on-exec): the descriptor, or -1 with errno
   set. */
int      pkOpenRegular(const char* path, int flags);
/* Writes all len bytes to fd, going on after short writes and interrupts:
   0, or -1 with errno set (EIO when a write writes nothing). One call on a
   descriptor opened with O_APPEND puts the bytes at the end in one piece. */
int      pkWriteAll(int fd, const void* data, size_t len);
/* Opens for reading a file whose path someone configured (an option file, a
   password file): without waiting on a FIFO or a device, and only when it is
   a regular file. A symbolic link is followed unless flags holds O_NOFOLLOW;
   flags adds to O_RDONLY. The descriptor (blocking once it is known to be a
   regular file) or the stream ("r"); -1 or NULL with errno set on failure,
   EINVAL for a file that is not regular. */
int      pkOpenReadRegular(const char* path, int flags);
FILE*    pkFopenReadRegular(const char* path, int flags);
/* Placeholder: always 0. */
int      pkLocateFile(const char* name, const char* path, const char* extension, char* result, int size);

/* ---- Formatted output --------------------------------------------------------

   The first argument is the wide-argument mask: bit i (least significant
   first) marks the i-th "%" conversion of the format as taking a wide string
   or character. The narrow forms ignore it and behave as printf, sprintf,
   vsprintf and fprintf; the wide forms apply it to the format (scanstr) and
   behave as wprintf, swprintf and fwprintf. Results are the platform
   function's.

   pkSprintf and pkVsprintf write without a bound: the caller's buffer must
   hold the whole result. Wherever the size of the buffer is known, use
   pkSnprintf / pkVsnprintf, which never write more than size elements and
   always terminate (size > 0); their result is the length the whole text
   would have, so a result >= size means the text was cut. */
int pkPrintf(uint32_t mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
int pkSprintf(uint32_t mask, char* buffer, const char* format, ...) __attribute__((format(printf, 3, 4)));
int pkVsprintf(uint32_t mask, char* buffer, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
int pkFprintf(uint32_t mask, FILE* stream, const char* format, ...) __attribute__((format(printf, 3, 4)));
int pkSnprintf(uint32_t mask, char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 4, 5)));
int pkVsnprintf(uint32_t mask, char* buffer, size_t size, const char* format, va_list args) __attribute__((format(printf, 4, 0)));

/* Wide forms. The bounded ones return -1 when the text does not fit (as
   swprintf does), with the buffer terminated. */
int pkPrintf(uint32_t mask, const wchar_t* format, ...);
int pkSprintf(uint32_t mask, wchar_t* buffer, const wchar_t* format, ...);
int pkVsprintf(uint32_t mask, wchar_t* buffer, const wchar_t* format, va_list args);
int pkFprintf(uint32_t mask, FILE* stream, const wchar_t* format, ...);
int pkSnprintf(uint32_t mask, wchar_t* buffer, size_t size, const wchar_t* format, ...);
int pkVsnprintf(uint32_t mask, wchar_t* buffer, size_t size, const wchar_t* format, va_list args);

/* A new wide format (free it with free()) in which each "%s" or "%c"
   conversion whose mask bit is set gets the length letter "l" before its
   conversion letter; NULL for a NULL format or when no memory is left. */
wchar_t* scanstr(uint32_t mask, const wchar_t* format);

/* ---- Platform file layer ------------------------------------------------------ */

/* open(path, flags1 | flags2, mode): the descriptor, or -1 (errno set). The
   arguments x and y are ignored. */
int     psFileOpen(const char* path, int flags1, int x, int flags2, int y, mode_t mode);
/* read / write: the byte count; on failure 0 with *rc set to the translated
   error, else *rc 0. A write that writes nothing is a failure. */
ssize_t psFileRead(int fd, void* buffer, size_t length, int* rc);
ssize_t psFileWrite(int fd, const void* buffer, size_t length, int* rc);
int     psFileClose(int fd);
/* unlink: 0 or the translated error. */
int     psFileRemove(const char* path, int x);
/* mkdir with mode 0777 (before the process's file-creation mask): 0 or the
   translated error. */
int     psFileCreateDir(const char* path, int x);
/* 1 when the path exists; 0 for NULL, empty, missing or over-long. */
int     psFileExists(const char* path);
/* Creates a fresh, empty temporary file of the caller (mode 0600, created
   exclusively) and writes its name into buffer, which holds at least L_tmpnam
   bytes. 0, or -1 for a NULL buffer or when no file can be created (buffer
   then ""). The caller opens the file by that name and removes it. */
int     psFileTempName(char* buffer);
int     psFileTempNameEx(char* buffer, int x);
int     psGetAccessibleTempName(const char* a, const char* b, int c, char* buffer);
/* fcntl(fd, command, lock description): its result. */
int     psFileLock(int fd, int command, short type, off_t start, short whence, off_t length);
/* -1 when the test fails, 0 when no other process holds a conflicting lock,
   otherwise the process id of the holder. */
pid_t   psFileLockTest(int fd, short type, off_t start, short whence, off_t length);
/* The lock of the whole file (from offset 0 to any end, whatever the
   descriptor's offset), waited for through interruptions; false when the
   file system refuses it. The unlock frees the same range and keeps errno. */
bool    psFileLockWhole(int fd, short type);
void    psFileUnlockWhole(int fd);
/* A name without "/" is placed in the current directory: buffer gets the
   directory, "/" and the name without its leading white space. The directory
   is $PWD when that is absolute and names the current directory (same device
   and inode), else getcwd(). A name with "/" leaves the buffer unchanged.
   buffer holds PS_PATH_SIZE bytes (the sized form: size bytes); a result that
   does not fit leaves it unchanged and gives PS_RC_NAME_TOO_LONG. 0, -1 for a
   NULL argument, or the translated getcwd error. */
int     psBuildCurrentPath(char* buffer, const char* name);
int     psBuildCurrentPath(char* buffer, size_t size, const char* name);
/* 0 when path is a symbolic link, its target then copied into target (which
   holds PS_PATH_SIZE bytes) when target is not NULL; PS_RC_NOT_FOUND when it
   is not a link, does not exist or cannot be read for lack of permission; a
   target that does not fit gives PS_RC_NAME_TOO_LONG; any other error is
   translated. */
int     psIsFileSymLink(const char* path, char* target);
/* What is at path for the callers that never use a link (logs, trace files):
   PS_LINK_NONE (nothing, or something that is no link), PS_LINK_READ (a link;
   its target in target, PS_PATH_SIZE bytes, when that is not NULL),
   PS_LINK_UNREAD (a link whose target does not fit), or PS_LINK_UNKNOWN (the
   path cannot be examined: a directory part that is no directory, a path
   that cannot be searched; *err gets the error number). */
enum psLinkState_t { PS_LINK_NONE, PS_LINK_READ, PS_LINK_UNREAD, PS_LINK_UNKNOWN };
psLinkState_t psPathLinkState(const char* path, char* target, int* err);
/* unlink: 0 or the translated error. */
int     psDeleteSymLink(const char* path);
/* 0 when the two texts are equal, else 2. */
int     sourceCmp(const char* a, const char* b);

/* The system's code for a platform error number met by an operation ("read",
   "write", "unlink"...). TransErrno also remaps an unexpected error (131 or
   114) to 106 while the test flag CONTINUEWITHUNKNOWNRC is set. */
int     psTransErrno(int err, const char* operation);
int     TransErrno(int err, const char* operation);

/* ---- Placeholders of the platform layer ----------------------------------------

   They do nothing on this platform. Those that would report an action done or
   a value obtained answer PS_RC_NOT_SUPPORTED, so that no caller takes them
   for success; their output arguments are left alone. */

int     psFileCaseDirectory(const char* path);                          /* 906 */
int     psFileRemoveDir(const char* path);                              /* 906 */
int     psFileRemoveDirEx(const char* path, int x);                     /* 906 */
int     psFileRenameEx(const char* oldPath, const char* newPath, int x);/* 906 */
int     psFileEnumEntries(const char* path, void* callback, void* context); /* 906 */
int     psFileRename(const char* oldPath, const char* newPath);         /* 906 */
int     psFileGetFileSize(int fd, uint64_t* size);                      /* 906 */
int     psFileGetTime(const char* path, time_t* modified);              /* 906 */
int     psFileSetTime(const char* path, time_t modified);               /* 906 */
int     psFileSeek(int fd, long offset, int whence);                    /* 906 */
int     psFileSeek64(int fd, int64_t offset, int whence);               /* 906 */
int     psCreateFileMap(int fd, size_t size);                           /* -1 */
void*   psFileMap(int map, size_t offset, size_t size);                 /* NULL */
void*   psFileMapEx(int map, size_t offset, size_t size, int x);        /* NULL */
void*   psFileMapView(int map, size_t offset, size_t size);             /* NULL */
void    psFileUnmap(void* address, size_t size);                        /* nothing */
int     psGetAllocationGranularity();                                   /* 0 */
int     psIsHardLink(const char* path);                                 /* 0: not a hard link */

#endif
