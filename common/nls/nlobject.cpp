/* The message object and the catalogs: creation and destruction of the one
   nlsObject_t, the start and stop of the message system (nlinit, nlterm) and
   the opening of the national and the English catalog with the language
   rules and the fallback to English. */
#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "nls/nls.h"
#include "ut/trace.h"
#include "cu/vxfile.h"

// One static object holds the state of the message system, and the functions here fill it, hand it
// out and empty it again. newNlsGlobalObject must run first, since it sets the catalog handles to
// -1 and gives each severity an output routine. nlinit then stores the settings and goes through
// NlinitSetup to initMsgSys, which opens the English catalog before the national one so that a
// fallback is at hand. nlterm closes the catalogs and destroys the mutex, while
// destroyNlsGlobalObject releases the cached messages and the owned names.
static nlsObject_t nlsGlobalObject;
static bool nlsCreated = false;   /* the catalog handles are valid (-1 or open) */

MutexDesc*  nls_mutex = nullptr;
uint32_t    logMsgCodepage = 0;
uint32_t    msgReposCodepage = 0;
uint32_t    displayCodepage = 0;
dsNLSCode_t actualNLSCode = 0;

// openCat compares the short names by exact case, so "Ja" and "ja" lead to different directories,
// Ja_JP and ja_JP.
const nlsLangMap_t lang2To5[11] = {
  {"Ja", "Ja_JP"}, {"Zh", "Zh_CN"}, {"de", "de_DE"}, {"en", "en_US"},
  {"es", "es_ES"}, {"fr", "fr_FR"}, {"it", "it_IT"}, {"ja", "ja_JP"},
  {"ko", "ko_KR"}, {"pt", "pt_BR"}, {"zh", "zh_CN"},
};

// The value catopen returns on failure. A zeroed handle would not count as closed, so the handles
// are set to this by hand after a memset.
static const nl_catd noCatalog = (nl_catd)-1;

/* Replaces *owned with a copy of text (NULL for NULL). */
static void setOwned(char*& owned, const char* text)
{
  // The copy is made before the free, so text may point into the string that is being replaced. If
  // strdup fails, owned becomes NULL and the old string is gone.
  char* copy = text ? strdup(text) : nullptr;
  free(owned);
  owned = copy;
}

/* Bounded copy that always terminates. */
static void copyText(char* out, size_t size, const char* text)
{
  snprintf(out, size, "%s", text ? text : "");
}

// Both handles can be the same catalog, as initMsgSys shares the English one when it has no
// national one, so the second close is skipped when they are equal. Both end at -1, and a repeated
// call closes nothing.
static void closeCatalogs(nlsObject_t& o)
{
  if (o.natCatalog != noCatalog)
    catclose(o.natCatalog);
  if (o.engCatalog != noCatalog && o.engCatalog != o.natCatalog)
    catclose(o.engCatalog);
  o.natCatalog = o.engCatalog = noCatalog;
}

// Builds the object in place; a later call resets it. A NULL table or a NULL entry is replaced by
// outDeflt, so msgOut can call the entry of its severity without a test. The zeroed started flag
// makes the next nlinit open the catalogs again.
nlsObject_t* newNlsGlobalObject(nlsOutput_t* callbacks, int mode)
{
  nlsObject_t& o = nlsGlobalObject;
  /* A reset releases what the earlier object held, so nothing leaks. */
  if (nlsCreated) {
    closeCatalogs(o);
    o.FlushNLSCache(&o.natCacheP);
    o.FlushNLSCache(&o.engCacheP);
    free(o.natReposName);
    free(o.engReposName);
    free(o.errorLogName);
  }
  memset(&o, 0, sizeof o);
  actualNLSCode = psEnvInit(mode);
  psNlsInit();
  o.atLineStart = 1;
  o.natCatalog = o.engCatalog = noCatalog;
  for (int i = 0; i < NLS_SEVERITIES; ++i)
    o.msgOutCallbacks[i] = (callbacks && callbacks[i]) ? callbacks[i] : outDeflt;
  copyText(o.msgPrefix, sizeof o.msgPrefix, "BKC");
  nlsCreated = true;
  return &o;
}

// Leaves the catalogs alone; nlterm closes them through termMsgSys. After nlterm the mutex is gone
// too, so the flush then runs without a lock.
void destroyNlsGlobalObject()
{
  nlsObject_t& o = nlsGlobalObject;
  /* The cached messages go too: once the library is unloaded nothing could
     free them. A reader still running holds the mutex while it uses one. */
  bool locked = nls_mutex && pkAcquireMutexNested(nls_mutex) == 0;
  o.FlushNLSCache(&o.natCacheP);
  o.FlushNLSCache(&o.engCacheP);
  if (locked)
    pkReleaseMutexNested(nls_mutex);
  setOwned(o.errorLogName, nullptr);
  setOwned(o.engReposName, nullptr);
  setOwned(o.natReposName, nullptr);
}

void destroyNlsGlobalCache() {}

nlsObject_t* getNlsGlobalObjectHandle()
{
  return &nlsGlobalObject;
}

void setNlsGlobalObjectMsgPrefix(const char* prefix)
{
  copyText(nlsGlobalObject.msgPrefix, sizeof nlsGlobalObject.msgPrefix, prefix);
}

void outDeflt(char* text)
{
  pkFputs(text, stdout);
}

MutexDesc* nlInitMutex()
{
  if (!nls_mutex)
    nls_mutex = pkCreateMutex();
  return nls_mutex;
}

void nlDestroyMutex()
{
  if (nls_mutex)
    pkDestroyMutex(nls_mutex);
  nls_mutex = nullptr;
}

void getDefaultLangAbbrev(char* out)
{
  strcpy(out, "enu");
}

char* getDefaultLangRepos(char* out)
{
  strcpy(out, NLS_DEFAULT_REPOS);
  return out;
}

int queryRegistryForLanguages(languagePack**)
{
  return 0;
}

// Refuses an empty or overlong name before any setting is changed. When the system is already
// started, the settings and formats are still taken over but the open catalogs stay.
int nlinit(const char* reposName, int cacheLimit, const char* errorLogName, const char* dir,
           const char* schedLogName, unsigned short s1, char m1, unsigned short s2, char m2,
           cliType_t cliType, unsigned dateFmt, unsigned timeFmt, unsigned numberFmt,
           nlsReturnInfo_t* retInfo, const char* engReposName)
{
  nlsObject_t& o = nlsGlobalObject;
  if (!reposName || !*reposName || strlen(reposName) > NLS_NAME_MAX ||
      (schedLogName && strlen(schedLogName) > NLS_NAME_MAX))
    return NLS_RC_START_FAILED;

  logMsgCodepage = TEST_OEMLOGMSGS.set ? 1 : 0;
  // The sense is opposite to that of its neighbours: a set switch gives 0 here and 1 there.
  msgReposCodepage = TEST_ANSINLSREPOS.set ? 0 : 1;
  displayCodepage = TEST_OEMDISPLAY.set ? 1 : 0;

  nlResetErrorLogName(errorLogName);
  // A first value only: initMsgSys overwrites this text with the locale name when it has to work
  // one out.
  if (retInfo)
    copyText(retInfo->text, sizeof retInfo->text, reposName);
  copyText(o.schedLogName, sizeof o.schedLogName, schedLogName);
  o.cliType = cliType;
  o.logSetting1 = s1;
  o.logMode1 = m1;
  o.logSetting2 = s2;
  o.logMode2 = m2;
  date_fmt = (int)dateFmt;
  time_fmt = (int)timeFmt;
  number_fmt = (int)numberFmt;

  int rc = NlinitSetup(reposName, engReposName, cacheLimit, dir, cliType, dateFmt, timeFmt,
                       numberFmt, retInfo);
  setDateFmt();
  setTimeFmt();
  setNumberFmt();
  o.started = 1;
  return rc;
}

/* Wide names to multibyte: at most size - 1 bytes; empty or NULL gives "".
   A name that does not convert or does not fit is refused. */
static bool wideName(const wchar_t* in, char* out, size_t size)
{
  out[0] = 0;
  if (!in || !*in)
    return true;
  // wcstombs writes a terminator only when the result is shorter than size, so n == size is
  // refused too: with size 1024, 1023 bytes fit and 1024 do not.
  size_t n = wcstombs(out, in, size);
  if (n == (size_t)-1 || n >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

int nlinit(const wchar_t* reposName, int cacheLimit, const wchar_t* errorLogName,
           const wchar_t* dir, const wchar_t* schedLogName, unsigned short s1, char m1,
           unsigned short s2, char m2, cliType_t cliType, unsigned dateFmt, unsigned timeFmt,
           unsigned numberFmt, nlsReturnInfo_t* retInfo, const wchar_t* engReposName)
{
  // The buffers are static, 5888 bytes in all, which keeps them off the stack; calls of this
  // overload must therefore not overlap.
  static char repos[1280], errLog[1024], dirName[1280], sched[1280], engRepos[1024];
  if (!wideName(reposName, repos, sizeof repos) || !wideName(errorLogName, errLog, sizeof errLog) ||
      !wideName(dir, dirName, sizeof dirName) || !wideName(schedLogName, sched, sizeof sched) ||
      !wideName(engReposName, engRepos, sizeof engRepos))
    return NLS_RC_START_FAILED;
  return nlinit(repos, cacheLimit, errLog, dirName, sched, s1, m1, s2, m2, cliType, dateFmt,
                timeFmt, numberFmt, retInfo, engRepos);
}

int NlinitSetup(const char* reposName, const char* engReposName, int cacheLimit, const char* dir,
                cliType_t cliType, unsigned dateFmt, unsigned timeFmt, unsigned numberFmt,
                nlsReturnInfo_t* retInfo)
{
  if (retInfo) {
    retInfo->dateFmt = dateFmt;
    setDateFmt((int)dateFmt);
    retInfo->timeFmt = timeFmt;
    setTimeFmt((int)timeFmt);
    retInfo->numberFmt = numberFmt;
    setNumberFmt((int)numberFmt);
  } else {
    setDateFmt((int)dateFmt);
    setTimeFmt((int)timeFmt);
    setNumberFmt((int)numberFmt);
  }
  // A started system keeps its catalogs and only the formats above are renewed. started has to be
  // cleared, as nlterm does, before another repository can be opened.
  if (nlsGlobalObject.started == 1)
    return 0;
  return nlsGlobalObject.initMsgSys(
      reposName, (engReposName && *engReposName) ? engReposName : NLS_DEFAULT_REPOS, cliType,
      cacheLimit, dir, retInfo);
}

/* "C", "POSIX" and "C.<code set>" all mean the built-in locale. */
static bool isBuiltinLocale(const char* loc)
{
  return strcmp(loc, "C") == 0 || strcmp(loc, "POSIX") == 0 || strncmp(loc, "C.", 2) == 0;
}

// Returns 0 with natCatalog set, be it the national or the shared English catalog, and
// NLS_RC_START_FAILED when a name is too long or the English catalog cannot be opened.
int nlsObject_t::initMsgSys(const char* reposName, const char* engRepos, cliType_t type,
                            int limit, const char* dir, nlsReturnInfo_t* retInfo)
{
  if (!dir)
    dir = "";
  if ((reposName && strlen(reposName) > NLS_NAME_MAX) || strlen(dir) > NLS_DIR_MAX)
    return NLS_RC_START_FAILED;
  /* Client types 4 and 9 run inside other programs: they only query the
     process locale, never change it. */
  const char* localeArg = (type == ctCLAPI || type == ctUtlAppl) ? nullptr : "";

  natCatalog = noCatalog;
  cacheLimit = limit > 0 ? (uint32_t)limit : 0;
  nls_mutex = nlInitMutex();

  const char* natFile = NLS_DEFAULT_REPOS;
  const char* engFile = NLS_DEFAULT_REPOS;
  bool named = reposName && *reposName;
  // A name asks for a national catalog, but it replaces the default file name only for the three
  // client types tested here. For the others it is just kept in natReposName.
  if (named) {
    FlushNLSCache(&natCacheP);
    FlushNLSCache(&engCacheP);
    if (type == ctUtlAppl || type == ctCLUtlAppl || type == ctGUIUtlAppl) {
      natFile = reposName;
      engFile = engRepos;
    }
  }

  setOwned(engReposName, engFile);
  if (openCat(dir, "en_US", engFile, engCatalog) != 0) {
    report(6, "BKC0101E Unable to open English message repository '%s'.\n", engFile);
    return NLS_RC_START_FAILED;
  }
  if (!named) {
    natCatalog = engCatalog;
    return 0;
  }
  setOwned(natReposName, reposName);

  // A locale already in dpaLocale is tried first, and when its catalog opens, the process locale
  // is left untouched.
  if (dpaLocale[0] && openCat(dir, dpaLocale, natFile, natCatalog) == 0)
    return 0;

  setlocale(LC_ALL, localeArg);
  const char* loc = setlocale(LC_MESSAGES, localeArg);
  // From here on "C" in dpaLocale means that setlocale failed, since a reported "C", "POSIX" or
  // "C.UTF-8" becomes "en_US". The test before the next openCat relies on this to go straight to
  // the fallback.
  if (!loc)
    loc = "C";
  else if (isBuiltinLocale(loc))
    loc = "en_US";
  copyText(dpaLocale, sizeof dpaLocale, loc);
  if (retInfo)
    copyText(retInfo->text, sizeof retInfo->text, dpaLocale);
  if (strcmp(dpaLocale, "C") != 0 && openCat(dir, dpaLocale, natFile, natCatalog) == 0)
    return 0;

  /* Fallback to English. */
  copyText(dpaLocale, sizeof dpaLocale, "en_US");
  if (retInfo)
    copyText(retInfo->text, sizeof retInfo->text, "en_US");
  natCatalog = engCatalog;
  char path[NLS_NAME_MAX + 1];
  if (strlen(dir) + strlen(Language) + strlen(natFile) + 2 > NLS_NAME_MAX)
    copyText(path, sizeof path, "???");
  else
    snprintf(path, sizeof path, "%s/%s/%s", dir, Language, natFile);
  report(5, "BKC0102W Unable to open the message repository %s. The American English repository "
            "will be used instead.\n", path);
  return 0;
}

/* A locale or language is used as a directory name only when it is a plain
   name: letters, digits and "_.@+-", never "." or "..". */
static bool plainName(const char* name)
{
  if (!*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
    return false;
  // *p is not 0 inside the loop, which matters because strchr would also find the terminator of
  // its set. The explicit ranges keep the test independent of the locale chosen by setlocale.
  for (const char* p = name; *p; ++p)
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
          strchr("_.@+-", *p)))
      return false;
  return true;
}

/* One catopen of dir/lang/file; the path tried is left in path. The
   directory may come from an option file: only a regular file is opened,
   so that a FIFO or a device in a catalog's place is no catalog at once
   instead of holding catopen's blocking open. */
static bool tryCatalog(char* path, size_t size, const char* dir, const char* lang,
                       const char* file, nl_catd& catalog)
{
  snprintf(path, size, "%s/%s/%s", dir, lang, file);
  struct stat st;
  int err = stat(path, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (err != 0) {
    if (TR_NLS)
      trPrintf(__FILE__, __LINE__, "openCat(): %s is no regular file, errno %d\n", path, err);
    errno = err;
    catalog = noCatalog;
    return false;
  }
  errno = 0;
  catalog = catopen(path, NL_CAT_LOCALE);
  if (TR_NLS)
    trPrintf(__FILE__, __LINE__, "openCat(): catopen(%s) gives %s, errno %d\n", path,
             catalog == noCatalog ? "no catalog" : "a catalog", errno);
  return catalog != noCatalog;
}

// Returns 0 with catalog open, or 2 with catalog at -1. The first try uses lang as given, the
// second a normalised form: "de_DE.UTF-8" becomes "de_DE", "ja" becomes "ja_JP" and an unlisted
// "xx" becomes "en_US".
int nlsObject_t::openCat(const char* dir, const char* lang, const char* reposFile, nl_catd& catalog)
{
  if (!reposFile || !*reposFile)
    reposFile = NLS_DEFAULT_REPOS;
  if (!plainName(lang)) {
    if (TR_NLS)
      trPrintf(__FILE__, __LINE__, "openCat(): the language \"%s\" is no plain name; not used\n", lang);
    catalog = noCatalog;
    return 2;
  }
  size_t fileLen = strlen(reposFile) > strlen(NLS_DEFAULT_REPOS) ? strlen(reposFile)
                                                                  : strlen(NLS_DEFAULT_REPOS);
  if (strlen(dir) + strlen(lang) + fileLen + 2 > NLS_NAME_MAX) {
    vxTRACE(TR_NLS, "openCat(): The passed arguments are too long\n");
    catalog = noCatalog;
    return 2;
  }
  char path[2 * (NLS_NAME_MAX + 1) + 8];   /* lengths checked before every use */
  if (tryCatalog(path, sizeof path, dir, lang, reposFile, catalog))
    return 0;

  /* Normalise the language and try again. */
  char norm[NLS_NAME_MAX + 1];
  copyText(norm, sizeof norm, lang);
  // Tested before the dot rule, which would cut this name to "zh_TW" instead.
  if (strcmp(norm, "zh_TW.BIG5") == 0) {
    copyText(norm, sizeof norm, "Zh_TW");
  } else if (char* dot = strchr(norm, '.')) {
    *dot = 0;
  } else if (strlen(norm) == 2) {
    bool found = false;
    for (const nlsLangMap_t& row : lang2To5)
      if (strcmp(row.shortName, norm) == 0) {
        copyText(norm, sizeof norm, row.longName);
        found = true;
        break;
      }
    if (!found) {
      if (TR_NLS)
        trPrintf(__FILE__, __LINE__,
                 "Language specification \"%s\" not found, substituting US English\n", norm);
      copyText(norm, sizeof norm, "en_US");
    }
  }
  if (!plainName(norm) || strlen(dir) + strlen(norm) + strlen(reposFile) + 2 > NLS_NAME_MAX) {
    vxTRACE(TR_NLS, "openCat(): The passed arguments are too long\n");
    catalog = noCatalog;
    return 2;
  }
  if (tryCatalog(path, sizeof path, dir, norm, reposFile, catalog))
    return 0;
  setOwned(natReposName, path);
  return 2;
}

// Clears started so that a later nlinit opens the catalogs anew. The cached messages are not
// flushed here.
void nlterm()
{
  nlsObject_t& o = nlsGlobalObject;
  setOwned(o.errorLogName, nullptr);
  o.termMsgSys();
  o.started = 0;
}

// The two index files may be one and the same, so the first close is skipped when they are equal.
// The mutex goes last; from then on LogMsg returns NLS_RC_NO_MUTEX while the error log is open.
void nlsObject_t::termMsgSys()
{
  if (natIndexFile && natIndexFile != engIndexFile)
    fclose(natIndexFile);
  if (engIndexFile)
    fclose(engIndexFile);
  natIndexFile = engIndexFile = nullptr;
  if (nlsCreated)
    closeCatalogs(*this);
  nlDestroyMutex();
}

/* Formats one of the message system's own texts into errorText and delivers
   it through the output routine of its severity. */
void nlsObject_t::report(int severity, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  // n is the full length even when errorText was too small, and nlCutText gets both figures to
  // finish the text.
  int n = vsnprintf(errorText, sizeof errorText, format, args);
  va_end(args);
  if (n < 0)
    return;
  nlCutText(errorText, (size_t)n, sizeof errorText);
  msgOut(severity, errorText);
}
