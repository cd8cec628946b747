/* The agent's password file "VEXO.<node>" in the password directory: the
   password in records of at most eight characters, each enciphered by the
   storage API with a key the API makes from the node name.

   Layout: the 39-byte header text (no terminator, no line end), then per
   record one count digit '1' to '8' and the 8 enciphered bytes of a block
   holding that many characters followed by zero bytes. Only the last record
   may be short; an empty password is the header alone.

   The writer replaces the file atomically (a private temporary file, synced,
   renamed over it; the password command asks the server between the two)
   with mode 0640 and the owner and group of the password directory;
   the reader never changes the file and refuses links, files that are not
   regular and damaged files. Password buffers hold VEXO_PSWD_SIZE bytes and
   are cleared with explicit_bzero on every road that does not hand back a
   password. */
#ifndef VX_VEXOPSWD_H
#define VX_VEXOPSWD_H

#include <string.h>

#include "oracle/common/vexoctx.h"

enum {
  VEXO_PSWD_MAX = 64,            /* password characters (bytes) */
  VEXO_PSWD_SIZE = 65,           /* password buffers, terminator included */
  VEXO_PSWD_DIR_SIZE = 1024,     /* the password directory */
  VEXO_PSWD_PATH_SIZE = 1152,    /* the full file path */
  VEXO_PSWD_HEADER_LEN = 39,
  VEXO_PSWD_BLOCK = 8            /* characters and enciphered bytes per record */
};

/* Codes of the password file. */
enum {
  VEXO_RC_PSWD_FILE = -1,        /* the file cannot be written */
  VEXO_RC_PSWD_MKDIR = 167,      /* the password directory cannot be created */
  VEXO_RC_NO_PASS_FILE = 168,    /* the file cannot be read (missing or damaged) */
  VEXO_RC_PSWD_DIR = 2521        /* the password directory cannot be opened */
};

/* A password buffer that is cleared whenever it goes out of scope, on every
   road out of the function that holds it. */
struct vexoPswdBuffer {
  char text[VEXO_PSWD_SIZE] = {};
  vexoPswdBuffer() = default;
  vexoPswdBuffer(const vexoPswdBuffer&) = delete;
  vexoPswdBuffer& operator=(const vexoPswdBuffer&) = delete;
  ~vexoPswdBuffer() { clear(); }
  void clear() { explicit_bzero(text, sizeof text); }
};

/* The header text at the start of every password file. */
extern const char vexoPswdHeader[VEXO_PSWD_HEADER_LEN + 1];

/* Reads the context's password file into password (VEXO_PSWD_SIZE bytes).
   0, or VEXO_RC_NO_PASS_FILE after message 2519 was put into the context's
   errorText and the error log; password is then empty and cleared. */
short psvexoReadPswd(char* password, orcObj_t* ctx);

/* Writes password (at most VEXO_PSWD_MAX characters) into the context's
   password file, replacing it. 0, VEXO_RC_PSWD_DIR, VEXO_RC_PSWD_MKDIR or
   VEXO_RC_PSWD_FILE; on failure the previous file is left as it was.
   Nothing is reported but a trace line. */
short psvexoUpdatePswd(char* password, orcObj_t* ctx);

/* The password directory (VEXO_PSWD_DIR_SIZE bytes, as chosen: VEXO_PSWDPATH,
   else DPAI_ORC_DIR, else the install directory) and the file path
   (VEXO_PSWD_PATH_SIZE bytes: the directory, a "/" unless it ends in one,
   "VEXO." and the VEXO_NODE value). 0, or -1 with both empty when the node
   cannot name a file (it contains "/" or is longer than the API's node
   limit) or the directory does not fit. */
short psvexoGetFileName(char* dir, char* path, orcObj_t* ctx);

/* Asks the storage API for the key of the VEXO_NODE value into key (two
   words, zeroed first). Always 0: the API reports nothing back. */
short psvexoSetKey(unsigned* key, orcObj_t* ctx);

/* Reads and deciphers the file path into password. 0, or
   VEXO_RC_NO_PASS_FILE (password cleared) when path is a link, missing, not a
   regular file, unreadable or damaged: a header shorter than 39 bytes, a
   count outside '1' to '8', a record cut short or more than VEXO_PSWD_MAX
   characters in all. */
short psvexoReadPswdFromFile(char* path, char* password, unsigned* key);

/* A new password file written and synced beside the old one, waiting to be
   put in its place: the temporary file, the file it replaces and the
   password directory, whose lock (flock) keeps other writers out until the
   write ends. */
struct vexoPswdPending {
  char tmp[VEXO_PSWD_PATH_SIZE + 16] = {};
  char path[VEXO_PSWD_PATH_SIZE] = {};
  int dirFd = -1;
};

/* The first step of a change in two steps: writes password into a new file
   beside path (dir as for psvexoWritePswdToFile), synced, with its final
   owner, group and mode, after removing the temporary files an earlier run
   left there; the old file stays in place. 0 with *p pending, or the codes
   of psvexoWritePswdToFile with nothing left behind. */
short psvexoPreparePswdFile(char* dir, char* path, char* password, unsigned* key,
                            vexoPswdPending* p);
/* The same for the context's password file. */
short psvexoPreparePswd(char* password, orcObj_t* ctx, vexoPswdPending* p);
/* Puts the pending file in place (one rename, made durable): 0, or
   VEXO_RC_PSWD_FILE with the temporary file removed and the old file as it
   was. The write has ended either way. */
short psvexoCommitPswdFile(vexoPswdPending* p);
/* Removes the pending file; the old file stays. */
void psvexoDiscardPswdFile(vexoPswdPending* p);

/* Writes password into path, whose directory is dir (created with mode 0750
   and the group of its parent when it is missing). 0, VEXO_RC_PSWD_DIR,
   VEXO_RC_PSWD_MKDIR, or VEXO_RC_PSWD_FILE when the password is too long or
   any step of the write fails. */
short psvexoWritePswdToFile(char* dir, char* path, char* password, unsigned* key);

#endif
