/* The option file: keyword table, defaults, finding, reading and checking
   the file, and the look-up of one keyword. */
#include "vexoopt.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agtmem.h"
#include "nlcheck.h"
#include "nlconv.h"
#include "nls.h"
#include "psunix.h"
#include "psvexo.h"
#include "vexoerr.h"
#include "vexoinit.h"
#include "vxfile.h"
#include "vxstring.h"
#include "vxtext.h"

/* Set only by the utilities, around their single-threaded start-up; the
   library never sets it, so its threads only ever read null. */
static void (*optionFileEcho)(char*) = nullptr;

void vexoSetOptionFileEcho(void (*echo)(char* text)) { optionFileEcho = echo; }

/* A message about the option file: to the error log with the pre-catalog
   writer (the log's place may be what the file failed to give), and to the
   echo when one is set. */
static void optionFileMsg(char* text) {
  psNonNlsErrorMsg(text);
  if (optionFileEcho != nullptr) optionFileEcho(text);
}

#define VEXO_OPTION_NAME(name) #name,
const char* const optLookup[OPT_COUNT] = {VEXO_OPTION_KEYWORDS(VEXO_OPTION_NAME)};
#undef VEXO_OPTION_NAME

/* Longest value, and the line buffer: a line holds a keyword, a delimiter
   and a value with the blanks and quotes around it. A longer line is read
   to its end but kept only up to its first LINE_SIZE - 1 bytes, so a
   keyword line that long is refused as too long (a comment line that long
   is still skipped). */
static const size_t VALUE_MAX = VEXO_OPT_VALUE_SIZE - 1;
static const size_t LINE_SIZE = 4096;

/* What ends a keyword. */
static const char KEY_DELIMITERS[] = " ,\n\t";

/* ---- lines ---- */

/* Reads the next line that is neither empty, blank nor a comment into line
   (LINE_SIZE bytes), without its line feed; a line that ends the file
   without one loses a carriage return instead. A line longer than the
   buffer is read to its end, so its rest is never taken for a line of its
   own; *tooLong tells. *lineNo counts every line read. 1, or 0 at the end
   of the file. */
static int readOptionLine(FILE* fp, char* line, bool* tooLong, int* lineNo) {
  for (;;) {
    size_t len = 0;
    bool any = false;
    bool over = false;
    int c = EOF;
    while ((c = getc(fp)) != EOF) {
      any = true;
      if (c == '\n') break;
      if (len < LINE_SIZE - 1)
        line[len++] = (char)c;
      else
        over = true;
    }
    if (!any) return 0;
    (*lineNo)++;
    line[len] = '\0';
    if (c != '\n' && !over && len > 0 && line[len - 1] == '\r') line[len - 1] = '\0';
    const char* p = line;
    while (*p != '\0' && IsSpace(*p)) p++;
    if (*p == '\0' || *p == '*') continue;
    *tooLong = over;
    return 1;
  }
}

/* Splits line at the end of its first token, which it upper-cases: the
   token ends at the first delimiter after it, which is overwritten, and
   *rest is what follows that delimiter (null when the line ends with the
   token). Returns the token, or null when the line holds only delimiters
   (such a line says nothing and is skipped, like a blank one). */
static char* splitKeyword(char* line, char** rest) {
  *rest = nullptr;
  char* key = line + strspn(line, KEY_DELIMITERS);
  if (*key == '\0') return nullptr;
  char* end = key + strcspn(key, KEY_DELIMITERS);
  if (*end != '\0') {
    *end = '\0';
    *rest = end + 1;
  }
  StrUpper(key);
  return key;
}

/* The value without leading and trailing white space and without any
   double quote, in place. */
static char* cleanValue(char* raw) {
  while (*raw != '\0' && IsSpace(*raw)) raw++;
  char* to = raw;
  for (const char* from = raw; *from != '\0'; from++)
    if (*from != '"') *to++ = *from;
  *to = '\0';
  while (to > raw && IsSpace(to[-1])) *--to = '\0';
  return raw;
}

static int keywordPosition(const char* key) {
  for (int i = 0; i < OPT_COUNT; i++)
    if (strcmp(key, optLookup[i]) == 0) return i;
  return -1;
}

/* ---- reading the file ---- */

short vexoOpenOptionFile(FILE** fp, char* path, int* rc, int*) {
  *fp = nullptr;
  char env[VEXO_PATH_SIZE];
  int found = psGetEnvVariable(VEXO_OPTFILE_ENV, env, (short)sizeof env);
  if (found == PS_ENV_TOO_LONG) {
    /* Never cut into another path: refused, and shown cut. */
    const char* value = getenv(VEXO_OPTFILE_ENV);
    size_t len = value != nullptr ? strlen(value) : 0;
    memcpy(path, value != nullptr ? value : "", len < VEXO_PATH_SIZE ? len + 1 : (size_t)VEXO_PATH_SIZE);
    nlCutText(path, len, VEXO_PATH_SIZE);
    VEXO_LOG_MSG(optionFileMsg, 2615, path);
    return VEXO_RC_OPTFILE;
  }
  if (found == PS_ENV_SET) {
    size_t len = strlen(env);
    if (len > 1 && (env[0] == '"' || env[0] == '\'') && env[len - 1] == env[0]) {
      memcpy(path, env + 1, len - 2);
      path[len - 2] = '\0';
    } else {
      memcpy(path, env, len + 1);
    }
  } else {
    psvexoGetDefaultOptfile(path);
  }
  /* Read at every start-up and for every error-log line: a FIFO or a
     device at the path is refused at once, never waited on. */
  FILE* f = pkFopenReadRegular(path, 0);
  if (f == nullptr) {
    VEXO_LOG_MSG(optionFileMsg, 2615, path);
    return VEXO_RC_OPTFILE;
  }
  /* Run as root, the file names the files root writes (trace files, the
     error log's directory): only one that root owns and no one else can
     write is used. */
  struct stat st;
  PkTrust trust = PK_TRUST_OK;
  if (geteuid() == 0 && fstat(fileno(f), &st) == 0 &&
      (trust = pkTrustOf(st, false)) != PK_TRUST_OK) {
    fclose(f);
    if (trust == PK_TRUST_OWNER)
      VEXO_LOG_MSG(optionFileMsg, 2670, path, (int)st.st_uid);
    else
      VEXO_LOG_MSG(optionFileMsg, 2672, path);
    return VEXO_RC_OPTFILE;
  }
  if (rc != nullptr) *rc = 0;
  *fp = f;
  return 0;
}

short vexoParseOptionFile(orcObj_t* ctx, FILE* fp, const char* path, int, int) {
  char line[LINE_SIZE];
  bool tooLong = false;
  int lineNo = 0;
  while (readOptionLine(fp, line, &tooLong, &lineNo)) {
    char* rest = nullptr;
    char* key = splitKeyword(line, &rest);
    if (key == nullptr) continue;
    int pos = keywordPosition(key);
    if (pos < 0) {
      /* The line up to the end of its first token. */
      VEXO_LOG_MSG(optionFileMsg, 2603, line, path);
      return VEXO_RC_OPTFILE;
    }
    if (tooLong) {
      /* Only the line's first LINE_SIZE - 1 bytes were kept: its value is
         unknown, whatever its length. */
      VEXO_LOG_MSG(optionFileMsg, 2627, lineNo, path, key, (int)(LINE_SIZE - 1));
      return VEXO_RC_OPTFILE;
    }
    if (rest == nullptr) {
      VEXO_LOG_MSG(optionFileMsg, 2616, key, path);
      return VEXO_RC_OPTFILE;
    }
    const char* value = pos == OPT_VEXO_TEST_FLAGS ? rest : cleanValue(rest);
    if (pos != OPT_VEXO_TEST_FLAGS && value[0] == '\0') {
      VEXO_LOG_MSG(optionFileMsg, 2616, key, path);
      return VEXO_RC_OPTFILE;
    }
    size_t len = strlen(value);
    if (len > VALUE_MAX) {
      VEXO_LOG_MSG(optionFileMsg, 2625, key, path, (int)VALUE_MAX);
      return VEXO_RC_OPTFILE;
    }
    memcpy(ctx->optValue[pos], value, len + 1);
  }
  return 0;
}

short vexoGetOption(FILE* fp, const char* name, char* value, int, int) {
  value[0] = '\0';
  rewind(fp);
  short result = -1;
  char line[LINE_SIZE];
  bool tooLong = false;
  int lineNo = 0;
  while (readOptionLine(fp, line, &tooLong, &lineNo)) {
    char* rest = nullptr;
    char* key = splitKeyword(line, &rest);
    if (key == nullptr || strcmp(key, name) != 0) continue;
    result = -1;
    value[0] = '\0';
    if (tooLong || rest == nullptr) continue;
    const char* v = cleanValue(rest);
    size_t len = strlen(v);
    if (len > VALUE_MAX) continue;
    memcpy(value, v, len + 1);
    result = 0;
  }
  return result;
}

int vexoCheckFS(orcObj_t* ctx) {
  char* fs = ctx->optValue[OPT_VEXO_FS];
  if (fs[0] == '/') return 0;
  size_t skip = fs[0] == '\\' ? 1 : 0;
  size_t len = strlen(fs + skip);
  if (len + 1 > VALUE_MAX) return -1;
  memmove(fs + 1, fs + skip, len + 1);
  fs[0] = '/';
  return 0;
}

/* ---- the record ---- */

/* Copies a directory function's result into an option value; its code, or
   PS_RC_NO_ROOM when the text does not fit the value. */
static int putDefault(orcObj_t* ctx, int pos, int (*fn)(char*)) {
  char buf[VEXO_PATH_SIZE];
  buf[0] = '\0';
  int rc = fn(buf);
  if (rc != 0) return rc;
  size_t len = strlen(buf);
  if (len > VALUE_MAX) return PS_RC_NO_ROOM;
  memcpy(ctx->optValue[pos], buf, len + 1);
  return 0;
}

short vexoSetOptions(orcObj_t* ctx) {
  memset(ctx, 0, sizeof *ctx);
  strcpy(ctx->optValue[OPT_VEXO_AVG_SIZE], "50");
  strcpy(ctx->optValue[OPT_VEXO_NUM_BUFFERS], "1");
  strcpy(ctx->optValue[OPT_VEXO_FS], "/vedivuz");
  int rc = putDefault(ctx, OPT_DPAI_DIR, psvexoGetDpaiDir);
  if (rc == 0) rc = putDefault(ctx, OPT_DPAI_ORC_DIR, psvexoGetVexoDir);
  if (rc != 0) return (short)rc;
  strcpy(ctx->optValue[OPT_DPAI_LOG], ctx->optValue[OPT_DPAI_ORC_DIR]);
  strcpy(ctx->optValue[OPT_VEXO_PSWDPATH], ctx->optValue[OPT_DPAI_ORC_DIR]);

  FILE* fp = nullptr;
  char path[VEXO_PATH_SIZE];
  int openRc = -1;
  short r = vexoOpenOptionFile(&fp, path, &openRc, nullptr);
  if (r != 0) return r;
  r = vexoParseOptionFile(ctx, fp, path, 0, 0);
  fclose(fp);
  if (r != 0) return r;

  if (vexoCheckFS(ctx) != 0) {
    VEXO_LOG_MSG(optionFileMsg, 2625, optLookup[OPT_VEXO_FS], path, (int)VALUE_MAX);
    return VEXO_RC_OPTFILE;
  }
  if (ctx->optValue[OPT_DPAI_ORC_CONFIG][0] == '\0') {
    rc = putDefault(ctx, OPT_DPAI_ORC_CONFIG, psvexoGetDpaiConfig);
    if (rc != 0) return (short)rc;
  }
  if (ctx->optValue[OPT_VEXO_NODE][0] == '\0' && ctx->optValue[OPT_VEXO_OWNER][0] == '\0')
    ctx->noNodeNoOwner = 1;
  return 0;
}
