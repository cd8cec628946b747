/* The utilities' command line: the command and option tables, the options
   each command allows, and the parser that also starts the message system
   on the agent catalog. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/agttrace.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/unx/psvexo.h"
#include "oracle/common/vexoinit.h"
#include "oracle/utility/vexoutil.h"
#include "string/vxstring.h"
#include "ut/vxtext.h"

/* psvexoGetVexoDir's code where a platform keeps the path in a registry. */
enum { VEXO_RC_NO_REGISTRY = 2601 };

// Indexed by command code, so each entry must stand at the value of its VEXO_CMD_ constant.
// validateCommand sets the flag through this table and vexoDispatch reads it the same way.
int32_t vexoCommandsInfo_t::* const vexoCommandFlag[VEXO_CMD_COUNT] = {
    &vexoCommandsInfo_t::showEnv,      &vexoCommandsInfo_t::showCliOpts,
    &vexoCommandsInfo_t::showSessOpts, &vexoCommandsInfo_t::showSessInfo,
    &vexoCommandsInfo_t::showVersions, &vexoCommandsInfo_t::password,
    &vexoCommandsInfo_t::syncDb,       &vexoCommandsInfo_t::help,
};

// The last number of a row is the shortest abbreviation handed to Abbrev and equals the length of
// the name's capital part: 7 for "SHOWENV", 5 for "PASSW". Keep the two in step when a row
// changes.
const vexoTableRow_t vexoCommandTable[VEXO_CMD_COUNT] = {
    {"SHOWENVironment", VEXO_CMD_SHOWENV, 7},
    {"SHOWCLIOPtions", VEXO_CMD_SHOWCLIOPTS, 9},
    {"SHOWSESSOPtions", VEXO_CMD_SHOWSESSOPTS, 10},
    {"SHOWSESSINFO", VEXO_CMD_SHOWSESSINFO, 12},
    {"SHOWVERsions", VEXO_CMD_SHOWVERSIONS, 7},
    {"PASSWord", VEXO_CMD_PASSWORD, 5},
    {"SYNCdb", VEXO_CMD_SYNCDB, 4},
    {"HELP", VEXO_CMD_HELP, 4},
};

// The hyphen counts towards the minimum, so "-OUT" gives 4. The mixed-case name is also what
// message 2624 shows the operator.
const vexoTableRow_t vexoOptionsTable[VEXO_OPT_COUNT] = {
    {"-VEXO_OPTfile", VEXO_OPT_OPTFILE, 9},
    {"-OUTfile", VEXO_OPT_OUTFILE, 4},
    {"-NUMCATalogs", VEXO_OPT_NUMCATALOGS, 7},
};

// All zero until initializeParser has run, which means that no option is allowed for any command.
int32_t validOptions[VEXO_CMD_COUNT][VEXO_OPT_COUNT];

/* Options allowed per command: -VEXO_OPTfile, -OUTfile, -NUMCATalogs. */
static const int32_t allowedOptions[VEXO_CMD_COUNT][VEXO_OPT_COUNT] = {
    {1, 1, 0}, /* SHOWENVironment */
    {1, 1, 0}, /* SHOWCLIOPtions */
    {1, 1, 0}, /* SHOWSESSOPtions */
    {1, 1, 0}, /* SHOWSESSINFO */
    {1, 1, 0}, /* SHOWVERsions */
    {1, 0, 0}, /* PASSWord */
    {1, 0, 1}, /* SYNCdb */
    {0, 0, 0}, /* HELP */
};

void initializeParser() { memcpy(validOptions, allowedOptions, sizeof validOptions); }

/* The first row of table that accepts word (already in upper case). */
static short matchRow(const char* word, const vexoTableRow_t* table, int rows) {
  for (int i = 0; i < rows; ++i) {
    // The table is constant and in mixed case, so each name is raised to upper case in a local
    // copy.
    char name[sizeof table[i].name];
    memcpy(name, table[i].name, sizeof name);
    StrUpper(name);
    // The result is the row's index, not its code; callers look the code up in the row.
    if (Abbrev(word, name, table[i].minAbbrev)) return (short)i;
  }
  return -1;
}

// Returns the table row, or -1 for a null or unknown word. The word is changed to upper case in
// place, so a later message shows argv[1] in that form.
short validateCommand(char* arg, vexoCommandsInfo_t* cmds) {
  if (arg == nullptr || cmds == nullptr) return -1;
  StrUpper(arg);
  short row = matchRow(arg, vexoCommandTable, VEXO_CMD_COUNT);
  if (row < 0) return -1;
  int32_t code = vexoCommandTable[row].code;
  // A code outside the flag table falls back to help, which keeps the index in range.
  cmds->*vexoCommandFlag[code >= 0 && code < VEXO_CMD_COUNT ? code : VEXO_CMD_HELP] = 1;
  return row;
}

/* value as a count: decimal digits only, within a signed 32-bit number. */
static bool parseCount(const char* value, int32_t* out) {
  int64_t n = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + (*p - '0');
    // Tested after each digit, so n is at most INT32_MAX before the next step and the 64-bit
    // product cannot overflow. "2147483647" is accepted; "2147483648" fails at its last digit, and
    // out is left untouched.
    if (n > INT32_MAX) return false;
  }
  *out = (int32_t)n;
  return true;
}

/* Copies value into field (size bytes) when it has at most max bytes. */
static bool copyValue(char* field, size_t size, const char* value, size_t max) {
  size_t len = strlen(value);
  // max is the limit reported to the operator; the test against size keeps room for the terminator
  // whatever max is.
  if (len > max || len >= size) return false;
  memcpy(field, value, len + 1);
  return true;
}

// Returns the option's table row, or -1 after printing the reason itself, so the caller adds no
// message. An option given twice keeps the later value.
short validateOptions(char* arg, vexoOptionsInfo_t* opts) {
  if (arg == nullptr || opts == nullptr) {
    NLPRINTF(131);
    NLPRINTF(4);
    NLPRINTF(131);
    return -1;
  }
  // The argument is split before it is raised to upper case, so the value keeps its case, which
  // matters for paths. "-numcat=3" becomes "-NUMCAT" and "3".
  char* eq = strchr(arg, '=');
  if (eq != nullptr) *eq = '\0';
  StrUpper(arg);
  short row = matchRow(arg, vexoOptionsTable, VEXO_OPT_COUNT);
  if (row < 0) {
    NLPRINTF(131);
    NLPRINTF(104);
    NLPRINTF(2, arg);
    return -1;
  }
  // A missing '=' and an empty value are treated alike; parseCount therefore never sees an empty
  // text, which it would take as 0.
  const char* value = eq != nullptr ? eq + 1 : "";
  if (value[0] == '\0') {
    NLPRINTF(131);
    NLPRINTF(105);
    NLPRINTF(131);
    return -1;
  }

  const vexoTableRow_t& opt = vexoOptionsTable[row];
  bool fits = true;
  // Starts as the general limit and is replaced for the option file, so that message 2624 names
  // the limit that applied.
  int max = VEXO_OPTVAL_SIZE - 1;
  switch (opt.code) {
    case VEXO_OPT_OPTFILE:
      max = VEXO_OPTFILE_PATH_MAX;
      fits = copyValue(opts->optFile, sizeof opts->optFile, value, (size_t)max);
      break;
    case VEXO_OPT_OUTFILE:
      fits = copyValue(opts->outFile, sizeof opts->outFile, value, (size_t)max);
      break;
    case VEXO_OPT_NUMCATALOGS:
      // A bad number has its own message and returns here; the length message below serves only
      // the copied texts.
      if (!parseCount(value, &opts->numCatalogs)) {
        NLPRINTF(131);
        NLPRINTF(2622);
        NLPRINTF(131);
        return -1;
      }
      break;
    default:
      break;
  }
  if (!fits) {
    NLPRINTF(131);
    NLPRINTF(2624, opt.name, max);
    NLPRINTF(131);
    return -1;
  }
  return row;
}

/* Prints a built-in text on standard output: no catalog is open yet. */
static void printBuiltIn(const char* text) {
  fputs(text, stdout);
  fflush(stdout);
}

// Returns 0 with one command flag set, a code from the directory lookup or nlinit, or one of the
// two VEXO_PARSE_ codes, on which utilityMain prints the help. Messages before nlinit succeeds
// must use printBuiltIn, later ones come from the catalog.
short vexoParseCmdLine(int argc, char** argv, vexoCommandsInfo_t* cmds, vexoOptionsInfo_t* opts) {
  char dir[VEXO_PATH_SIZE] = "";
  int rc = psvexoGetVexoDir(dir);
  if (rc != 0) {
    char text[200];
    if (rc == VEXO_RC_NO_REGISTRY)
      snprintf(text, sizeof text, "%s",
               "\n BKA2601E There is no Registry entry for VEX for Oracle install path.\n");
    else
      snprintf(text, sizeof text, "\n ERROR: Could not find VEX for Oracle install path, rc = %d\n",
               rc);
    printBuiltIn(text);
    return (short)rc;
  }

  nlsReturnInfo_t retInfo;
  rc = nlinit(VEXO_CATALOG_NAME, VEXO_NLS_CACHE, VEXO_ERRORLOG_NAME, dir, VEXO_ERRORLOG_NAME, 0,
              'D', 100, 'S', (cliType_t)VEXO_NLS_CLIENT_UTILITY, 1, 1, 1, &retInfo,
              VEXO_CATALOG_NAME);
  if (rc != 0) {
    char text[300];
    snprintf(text, sizeof text,
             "\nError: Couldn't initialize NLS object. Check that the message file, %s, exists "
             "in the VEX for Oracle directory.  rc = %d\n",
             VEXO_CATALOG_NAME, rc);
    printBuiltIn(text);
    return (short)rc;
  }

  // Must run before the option loop, which reads validOptions.
  initializeParser();
  if (argc < 2) {
    NLPRINTF(131);
    NLPRINTF(100);
    cmds->help = 1;
    return VEXO_PARSE_NO_COMMAND;
  }
  short cmdRow = validateCommand(argv[1], cmds);
  if (cmdRow < 0) {
    NLPRINTF(131);
    NLPRINTF(102);
    NLPRINTF(2, argv[1] != nullptr ? argv[1] : "");
    cmds->help = 1;
    return VEXO_PARSE_NO_COMMAND;
  }
  int32_t cmdCode = vexoCommandTable[cmdRow].code;
  // Stops at the first bad option; values stored by earlier ones remain in opts.
  for (int i = 2; i < argc; ++i) {
    short optRow = validateOptions(argv[i], opts);
    if (optRow < 0) {
      cmds->help = 1;
      return VEXO_PARSE_BAD_OPTION;
    }
    int32_t optCode = vexoOptionsTable[optRow].code;
    // Both codes are checked before they index the matrix. SYNCDB with "-NUMCAT=2" passes, while
    // SYNCDB with "-OUT=x" meets a 0 and ends with message 103.
    bool allowed = cmdCode >= 0 && cmdCode < VEXO_CMD_COUNT && optCode >= 0 &&
                   optCode < VEXO_OPT_COUNT && validOptions[cmdCode][optCode] != 0;
    if (!allowed) {
      NLPRINTF(131);
      NLPRINTF(103);
      NLPRINTF(131);
      cmds->help = 1;
      return VEXO_PARSE_BAD_OPTION;
    }
  }
  return 0;
}
