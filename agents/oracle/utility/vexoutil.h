/* The command-line utilities agentcfg and catprune: the parsed command line,
   the command and option tables with their parser, the start-up and
   shutdown both programs share (utilityMain, closeSess), the dispatch of the
   one command of a run, the help texts and the commands each program
   serves. */
#ifndef VX_VEXOUTIL_H
#define VX_VEXOUTIL_H

#include <stddef.h>
#include <stdint.h>

#include "oracle/common/vexoctx.h"

/* Bytes of an option value field; a value has at most VEXO_OPTVAL_SIZE - 1. */
enum { VEXO_OPTVAL_SIZE = 1025 };
/* The option-file path goes into the environment as "VEXO_OPTFILE=<path>",
   an entry of at most 1024 bytes: so the path has at most 1011. */
enum { VEXO_OPTFILE_PATH_MAX = VEXO_OPTVAL_SIZE - 1 - (int)(sizeof "VEXO_OPTFILE=" - 1) };

/* The options given on the command line (zeroed before parsing). */
struct vexoOptionsInfo_t {
  char    optFile[VEXO_OPTVAL_SIZE];  /* -VEXO_OPTfile; empty = not given */
  char    outFile[VEXO_OPTVAL_SIZE];  /* -OUTfile; empty = not given */
  int32_t numCatalogs;                /* -NUMCATalogs; 0 = not given */
};

/* Command codes, the order of vexoCommandTable and vexoCommandsInfo_t. */
enum {
  VEXO_CMD_SHOWENV = 0,
  VEXO_CMD_SHOWCLIOPTS = 1,
  VEXO_CMD_SHOWSESSOPTS = 2,
  VEXO_CMD_SHOWSESSINFO = 3,
  VEXO_CMD_SHOWVERSIONS = 4,
  VEXO_CMD_PASSWORD = 5,
  VEXO_CMD_SYNCDB = 6,
  VEXO_CMD_HELP = 7,
  VEXO_CMD_COUNT = 8
};

/* Option codes, the order of vexoOptionsTable. */
enum { VEXO_OPT_OPTFILE = 0, VEXO_OPT_OUTFILE = 1, VEXO_OPT_NUMCATALOGS = 2, VEXO_OPT_COUNT = 3 };

/* One flag per command; the parser sets the one it recognised to 1. */
struct vexoCommandsInfo_t {
  int32_t showEnv;
  int32_t showCliOpts;
  int32_t showSessOpts;
  int32_t showSessInfo;
  int32_t showVersions;
  int32_t password;
  int32_t syncDb;
  int32_t help;
};

/* The flag of each command code. */
extern int32_t vexoCommandsInfo_t::* const vexoCommandFlag[VEXO_CMD_COUNT];

/* A row of both tables: the full name (its upper-case prefix is the
   shortest form), the code and the length of that prefix. */
struct vexoTableRow_t {
  char    name[100];
  int32_t code;
  int16_t minAbbrev;
};

extern const vexoTableRow_t vexoCommandTable[VEXO_CMD_COUNT];
extern const vexoTableRow_t vexoOptionsTable[VEXO_OPT_COUNT];

/* validOptions[command][option] is 1 when the option is allowed with the
   command; filled by initializeParser. */
extern int32_t validOptions[VEXO_CMD_COUNT][VEXO_OPT_COUNT];

/* Results of vexoParseCmdLine besides 0 and the codes of its first steps. */
enum { VEXO_PARSE_NO_COMMAND = 3, VEXO_PARSE_BAD_OPTION = 4 };

/* Finds the install directory, starts the message system on vexo.cat and
   parses argv[1] as the command and the rest as its options. 0; 3 for no or
   an unknown command, 4 for a bad or disallowed option (help set in both);
   else the code of the directory look-up or of the message system. The
   message object must exist. argv's words are upper-cased in place, and an
   option word is cut at its "=". */
short vexoParseCmdLine(int argc, char** argv, vexoCommandsInfo_t* cmds, vexoOptionsInfo_t* opts);

/* The row of vexoCommandTable that arg names (upper-cased in place), its
   flag set in cmds; or -1. */
short validateCommand(char* arg, vexoCommandsInfo_t* cmds);

/* The row of vexoOptionsTable that arg names, its value stored in opts; or
   -1 after the messages that say why. arg is cut at its first "=" and its
   name part upper-cased; the value keeps its case. A value that does not
   fit its field is refused, never cut. */
short validateOptions(char* arg, vexoOptionsInfo_t* opts);

/* Fills validOptions. */
void initializeParser();

/* The help texts of agentcfg and catprune, and the banner line both begin
   with (and that the start-up prints). The banner is printed once per run:
   a help text after the start-up's banner goes without its title. */
void utConfHelp();
void utSyncHelp();
void vexoPrintBanner();

/* Ends a utility run: stops the message system and frees the message
   object, and cleans up the storage API when ctx's API environment was set
   up (state 1). The API object and the trace object stay. */
void closeSess(orcObj_t* ctx);

/* One command a program serves: its code, the function that runs it and
   that function's name for the trace. */
typedef short (*vexoCommandFn_t)(orcObj_t* ctx, vexoOptionsInfo_t& opts);
struct vexoDispatchRow_t {
  int32_t code;
  vexoCommandFn_t run;
  const char* name;
};
struct vexoDispatch_t {
  const vexoDispatchRow_t* rows;
  size_t count;
};

/* Runs the command of the first row whose flag is set; else the help text
   when help is set; else (a command the program does not serve) messages
   131, 102, 131 and the help text. The command's code, else 0. */
short vexoDispatch(const vexoDispatch_t& dispatch, void (*help)(), orcObj_t* ctx,
                   const vexoCommandsInfo_t* cmds, vexoOptionsInfo_t* opts);

/* The whole run of a utility: start-up, parse, one command through
   dispatch, shutdown. Returns the exit code (vexoExitCode of the run's
   code). */
int utilityMain(int argc, char** argv, const vexoDispatch_t& dispatch, void (*help)());

/* The exit code of a run's 16-bit code: the code, sign-extended, except
   that a non-zero code whose low byte is 0 becomes 1 (the shell sees only
   the low byte, and must not see success). */
int vexoExitCode(short rc);

/* Commands of agentcfg. */
short vexoShowEnv(orcObj_t* ctx, vexoOptionsInfo_t& opts);
short vexoShowCliOpts(orcObj_t* ctx, vexoOptionsInfo_t& opts);
short vexoShowSessOpts(orcObj_t* ctx, vexoOptionsInfo_t& opts);
short vexoShowSessInfo(orcObj_t* ctx, vexoOptionsInfo_t& opts);
short vexoShowVersions(orcObj_t* ctx, vexoOptionsInfo_t& opts);
short psvexoPassWord(orcObj_t* ctx);
/* psvexoPassWord's code when the server took the new password but the
   password file could not be written (message 160). */
enum { VEXO_RC_PSWD_NOT_STORED = 160 };
/* psvexoPassWord's code when the new password file could not be written,
   so that the server was not asked to change (message 163). */
enum { VEXO_RC_PSWD_NOT_WRITTEN = 163 };
/* Reads the current password and the new one twice from the terminal into
   three password buffers (VEXO_PSWD_SIZE bytes each). 0 when all were read
   and the new ones agree; else -1 after the messages that say why, with the
   three buffers cleared. */
int getPwInput(char* current, char* newPw, char* confirm);
/* The command of catprune. */
short vexoSyncDptToRman(orcObj_t* ctx, vexoOptionsInfo_t& opts);

#endif
