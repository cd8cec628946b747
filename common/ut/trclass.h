/* Trace classes, aggregates and test flags: the one-byte flag of every trace
   class, the record of every test flag, the common tables that name them, and
   the two parsers that switch them from option texts (trEnable for trace
   classes, trProcTestFlags for test flags).

   The tables are data: each list below is an X-macro that both defines the
   global flags and fills the table rows, so a class can never be in one and not
   the other. The agent's own tables use the same record types; a class the
   agent shares with the common table points at the same flag byte declared
   here, so switching it by either table sets the one byte every trace
   statement tests. */
#ifndef VX_TRCLASS_H
#define VX_TRCLASS_H

#include <atomic>

/* The flag of a trace class. Trace statements test it without a lock while
   another thread may switch it (a reset clears the classes while sessions
   trace), so it is a relaxed atomic byte: a plain load and store, no fence. */
struct TrFlag {
  std::atomic<bool> on{false};
  operator bool() const { return on.load(std::memory_order_relaxed); }
  TrFlag& operator=(bool value)
  {
    on.store(value, std::memory_order_relaxed);
    return *this;
  }
  TrFlag& operator=(const TrFlag& other) { return *this = static_cast<bool>(other); }
};

/* One row of a trace-class table. A table ends with a row whose name is NULL. */
struct TrClass {
  const char* name;   /* upper case */
  TrFlag*     flag;   /* the class's flag byte */
  /* trEnable looks for rows with exactly 1 here whose flag is on, and stores the result as the
     answer of trIsCommTracingEnabled. In the common table COMM, COMMDETAIL, COMMFULL, DELTA and
     DELTASTAT carry the 1. So "SUBFILE" turns communication tracing on through DELTA and
     DELTASTAT, and "SERVICE" does so through COMM, which its list of exclusions leaves on. It has
     no effect on how the flag itself is switched. */
  int         comm;   /* 1 when the class traces communication */
};

/* One row of an aggregate table: a name standing for a blank-separated list of
   classes, other aggregates, "ALL" or names with a leading "-". Ends with a
   NULL name. */
struct TrAggrClass {
  /* Matched in upper case, like a class name, and looked up before the classes, so an aggregate
     that shares its name with a class makes that class unreachable by name. "ALL" cannot be used
     here, because the parser handles that word itself before it searches this table. A leading "-"
     in the option text is removed before the lookup and applies to the whole list of members. */
  const char* name;
  /* Read from left to right, and the last word on a class wins, so the order matters. SCHEDULER
     starts with SERVICE, which switches INCLEXCL_DETAIL off, and ends with INCLEXCL_DETAIL, which
     switches it on again; the other way round it would stay off. Each name is resolved against the
     same two tables that were passed in, so a class left out of a caller's own table makes an
     aggregate that names it fail at that point. */
  const char* members;
};

/* The state of one test flag. */
struct TestFlag {
  /* This is what tells a given flag from an absent one, because NAME, NAME:0 and no mention at all
     leave the same 0 in value. The option text has no form that switches a test flag off: a
     leading "-" is kept as part of the name, and the lookup then fails. The rule for
     DISABLECONSISTENTRC writes set alone on three other flags, so set can be 1 there without any
     token having named the flag. */
  unsigned char set;    /* 1 when the flag was given */
  /* Each mention replaces the earlier number rather than keeping it: "CACHESIZE:512" stores 512,
     and a later plain "CACHESIZE" puts it back to 0. "CACHESIZE:" with nothing after the colon,
     and a quoted text, also store 0. A number with other characters behind it, such as "12x", is
     refused before anything is stored, so the previous value, set and text all remain. Negative
     numbers are accepted down to the 32-bit minimum. */
  int           value;  /* the number given, else 0 */
  /* The record owns this copy, which comes from strdup and so must be released with free, not
     delete. "ALL" with a text gives every row its own copy, so that each can be freed by itself.
     Setting the flag again frees the old copy even when the new token has no text, so a pointer
     taken from here must not be kept across another parse. Copying the record copies only the
     pointer and does not make a second owner. */
  char*         text;   /* heap copy of the text given, else NULL */
};

/* One row of a test-flag table. Ends with a NULL name. */
struct TestClass {
  /* Compared with the upper-cased part of the token before its first colon, so "cachesize:512"
     finds "CACHESIZE" and a name containing a colon could not be found. "ALL" is taken by the
     parser and stands for all rows of the table. Test names are separate from trace names:
     INSTRUMENT and SYSTEMOBJECT exist in both lists, with a TR_ flag and a TEST_ flag that are
     switched independently. */
  const char* name;
  /* Must be valid in every named row, since setting and clearing write through it without a test.
     The record sits outside the table so that code can test it directly, as in TEST_CRC.set,
     without a search. A record reached only through some other table is not covered by
     trClearTestFlags or trFreeTestFlagTexts, which walk the common table alone, so whoever owns
     that table has to free its texts. */
  TestFlag*   flag;
};

/* The common trace classes: X(name, flag, comm), in table order. The first row,
   ERROR, is special: creating, deleting and resetting the trace object leave
   its flag alone. */
#define VX_TRACE_CLASSES(X) \
  X("ERROR",                   TR_ERROR,                  0) \
  X("ADMIN",                   TR_ADMIN,                  0) \
  X("CLIENTTYPE",              TR_CLIENTTYPE,             0) \
  X("COMM",                    TR_COMM,                   1) \
  X("COMMDETAIL",              TR_COMMDETAIL,             1) \
  X("COMMFULL",                TR_COMMFULL,               1) \
  X("CONFIG",                  TR_CONFIG,                 0) \
  X("DEBUG",                   TR_DEBUG,                  0) \
  X("DIROPS",                  TR_DIROPS,                 0) \
  X("FDB",                     TR_FDB,                    0) \
  X("EXCLUDECACHE",            TR_EXCLUDECACHE,           0) \
  X("FILEOPS",                 TR_FILEOPS,                0) \
  X("GENERAL",                 TR_GENERAL,                0) \
  X("FILELINK",                TR_FILELINK,               0) \
  X("INCR",                    TR_INCR,                   0) \
  X("MEMORY",                  TR_MEMORY,                 0) \
  X("PROXY",                   TR_PROXY,                  0) \
  X("PROXY_DETAIL",            TR_PROXY_DETAIL,           0) \
  X("SESSION",                 TR_SESSION,                0) \
  X("TXN",                     TR_TXN,                    0) \
  X("NLS",                     TR_NLS,                    0) \
  X("COMPRESS",                TR_COMPRESS,               0) \
  X("COMPRESS_DETAIL",         TR_COMPRESSDETAIL,         0) \
  X("FS",                      TR_FS,                     0) \
  X("ENTER",                   TR_ENTER,                  0) \
  X("MESSAGES",                TR_MESSAGES,               0) \
  X("TRUSTED",                 TR_TRUSTED,                0) \
  X("MEMDETAIL",               TR_MEMDETAIL,              0) \
  X("AUDIT",                   TR_AUDIT,                  0) \
  X("AUDIT_LIST",              TR_AUDIT_LIST,             0) \
  X("SMSDEBUG",                TR_SMSDEBUG,               0) \
  X("SMS_DETAIL",              TR_SMS_DETAIL,             0) \
  X("POLICY",                  TR_POLICY,                 0) \
  X("API",                     TR_API,                    0) \
  X("VERBADMIN",               TR_VERBADMIN,              0) \
  X("VERBINFO",                TR_VERBINFO,               0) \
  X("TIMESTAMP",               TR_TIMESTAMP,              0) \
  X("PREFIX",                  TR_PREFIX,                 0) \
  X("SESSVERB",                TR_SESSVERB,               0) \
  X("FIOATTRIBS",              TR_FIOATTRIBS,             0) \
  X("EXIT",                    TR_EXIT,                   0) \
  X("SM",                      TR_SM,                     0) \
  X("SMVERBOSE",               TR_SMVERBOSE,              0) \
  X("NTREGISTRY",              TR_NTREGISTRY,             0) \
  X("DIRDETAIL",               TR_DIRDETAIL,              0) \
  X("PID",                     TR_PID,                    0) \
  X("FSPS",                    TR_FSPS,                   0) \
  X("TEST",                    TR_TEST,                   0) \
  X("STATS",                   TR_STATS,                  0) \
  X("CONFIRM",                 TR_CONFIRM,                0) \
  X("EVENT",                   TR_EVENT,                  0) \
  X("SMLOG",                   TR_SMLOG,                  0) \
  X("DMI",                     TR_DMI,                    0) \
  X("DOMAIN",                  TR_DOMAIN,                 0) \
  X("THREAD",                  TR_THREAD,                 0) \
  X("THREAD_STATUS",           TR_THREAD_STATUS,          0) \
  X("95REGISTRY",              TR_95REGISTRY,             0) \
  X("EVENTLOG",                TR_EVENTLOG,               0) \
  X("TID",                     TR_TID,                    0) \
  X("DFS",                     TR_DFS,                    0) \
  X("API_DETAIL",              TR_API_DETAIL,             0) \
  X("WIN2K",                   TR_WIN2K,                  0) \
  X("VSS",                     TR_VSS,                    0) \
  X("VSS_DETAIL",              TR_VSS_DETAIL,             0) \
  X("OBJENUM",                 TR_OBJENUM,                0) \
  X("LOGREPLACEONREBOOT",      TR_REPLACEONREBOOT,        0) \
  X("IMAGE",                   TR_IMAGE,                  0) \
  X("APPL",                    TR_APPL,                   0) \
  X("PVR",                     TR_PVR,                    0) \
  X("PVRBUF",                  TR_PVRBUF,                 0) \
  X("PVRDEV",                  TR_PVRDEV,                 0) \
  X("QUERY",                   TR_QUERY,                  0) \
  X("PFM",                     TR_PFM,                    0) \
  X("PFM_DETAIL",              TR_PFM_DETAIL,             0) \
  X("DELTA",                   TR_DELTA,                  1) \
  X("DELTASTAT",               TR_DELTASTAT,              1) \
  X("ENCRYPT",                 TR_ENCRYPT,                0) \
  X("ENCRYPTDETAIL",           TR_ENCRYPTDETAIL,          0) \
  X("ACL",                     TR_ACL,                    0) \
  X("PSTAPE",                  TR_PSTAPE,                 0) \
  X("RECOV",                   TR_RECOV,                  0) \
  X("IMAGE_DETAIL",            TR_IMAGE_DETAIL,           0) \
  X("IMAGETHREAD",             TR_IMAGE_THREAD,           0) \
  X("SDB",                     TR_SDB,                    0) \
  X("VERBDETAIL",              TR_VERBDETAIL,             0) \
  X("UNICODE",                 TR_UNICODE,                0) \
  X("RESTORE",                 TR_RESTORE,                0) \
  X("PASSWORD",                TR_PASSWORD,               0) \
  X("SYSTEMOBJECT",            TR_SYSTEMOBJECT,           0) \
  X("JOURNAL",                 TR_JOURNAL,                0) \
  X("NAS",                     TR_NAS,                    0) \
  X("NAS_DETAIL",              TR_NAS_DETAIL,             0) \
  X("MAC_DETAIL",              TR_MAC_DETAIL,             0) \
  X("DISKMAP",                 TR_DISKMAP,                0) \
  X("DISKMAP_DETAIL",          TR_DISKMAP_DETAIL,         0) \
  X("INCLEXCL",                TR_INCLEXCL,               0) \
  X("INCLEXCL_DETAIL",         TR_INCLEXCL_DETAIL,        0) \
  X("INSTRUMENT",              TR_INSTRUMENT,             0) \
  X("EXTRC",                   TR_EXTRC,                  0) \
  X("EXTRC_DETAIL",            TR_EXTRC_DETAIL,           0) \
  X("COMGUI",                  TR_COMGUI,                 0) \
  X("SNAPSHOT",                TR_SNAPSHOT,               0) \
  X("SNAPSHOT_DETAIL",         TR_SNAPSHOT_DETAIL,        0) \
  X("SNAPSHOT_DRIVER",         TR_SNAPSHOT_DRIVER,        0) \
  X("SNAPSHOT_DRIVER_DETAIL",  TR_SNAPSHOT_DRIVER_DETAIL, 0) \
  X("MEMLEAK",                 TR_MEMLEAK,                0) \
  X("GROUPS",                  TR_GROUPS,                 0) \
  X("SCHED",                   TR_SCHED,                  0) \
  X("CLUSTER",                 TR_CLUSTER,                0) \
  X("NODEACCESS",              TR_NODEACCESS,             0) \
  X("NAMEDPIPES",              TR_NPCOMM,                 0) \
  X("FIFO",                    TR_FIFO,                   0) \
  X("HCI",                     TR_HCI,                    0) \
  X("HCI_DETAIL",              TR_HCI_DETAIL,             0) \
  X("HDW",                     TR_HDW,                    0) \
  X("HDW_DETAIL",              TR_HDW_DETAIL,             0) \
  X("HWVM",                    TR_HWVM,                   0) \
  X("UTIL",                    TR_UTIL,                   0) \
  X("C2C",                     TR_C2C,                    0) \
  X("SBRM",                    TR_SBRM,                   0) \
  X("LSM",                     TR_LSM,                    0) \
  X("XATTR",                   TR_XATTR,                  0) \
  X("XATTR_DETAIL",            TR_XATTR_DETAIL,           0) \
  X("RESTFILECOPY",            TR_REST_FILE_COPY,         0) \
  X("STATUSLOG",               TR_STATUS_LOG,             0) \
  X("CACHEDB",                 TR_CACHEDB,                0) \
  X("BACACHE",                 TR_BACACHE,                0) \
  X("DBPERF",                  TR_DBPERF,                 0) \
  X("DBSTATS",                 TR_DBSTATS,                0) \
  X("BTREEDB",                 TR_BTREEDB,                0) \
  X("SMWIN",                   TR_SMWIN,                  0)

/* The common aggregates: X(name, members), in table order. */
#define VX_TRACE_AGGREGATES(X) \
  X("ALL_API",      "API API_DETAIL") \
  X("ALL_BACK",     "INCR TXN POLICY PFM PFM_DETAIL") \
  X("ALL_COMPRESS", "COMPRESS COMPRESS_DETAIL") \
  X("ALL_CACHEDB",  "BACACHE CACHEDB BTREEDB") \
  X("ALL_FILE",     "DIROPS FILEOPS FIOATTRIBS") \
  X("ALL_IMAGE",    "IMAGE APPL API API_DETAIL DISKMAP DISKMAP_DETAIL IMAGETHREAD IMAGE_DETAIL SNAPSHOT SNAPSHOT_DETAIL SNAPSHOT_DRIVER SNAPSHOT_DRIVER_DETAIL") \
  X("ALL_NAS",      "NAS NAS_DETAIL APPL API API_DETAIL") \
  X("ALL_PROC",     "ALL_BACK ALL_FILE ALL_SESS") \
  X("ALL_SESS",     "SESSION VERBINFO SESSVERB VERBADMIN VERBDETAIL C2C") \
  X("ALL_SNAPSHOT", "SNAPSHOT SNAPSHOT_DETAIL SNAPSHOT_DRIVER SNAPSHOT_DRIVER_DETAIL") \
  X("ALL_VSS",      "VSS OBJENUM ALL_SNAPSHOT SBRM C2C RESTFILECOPY RESTORE UTIL HCI HCI_DETAIL GROUPS DISKMAP DISKMAP_DETAIL WIN2K") \
  X("DEVELOP",      "SERVICE -TIMESTAMP") \
  X("MOBILE",       "DELTA ENCRYPT -TIMESTAMP") \
  X("NETWARE",      "SMSDEBUG SMS_DETAIL TXN TID") \
  X("OPTIONS",      "CONFIG") \
  X("PERFORM",      "CONFIG STATS") \
  X("SERVICE",      "ALL -NLS -COMMDETAIL -COMMFULL -DIRDETAIL -MEMORY -MEMDETAIL -VERBDETAIL -MAC_DETAIL -INCLEXCL_DETAIL -CLIENTTYPE -PROXY_DETAIL -EXTRC_DETAIL -DEBUG -PFM_DETAIL -VSS_DETAIL -XATTR_DETAIL -BTREEDB") \
  X("SCHEDULER",    "SERVICE -THREAD_STATUS -PFM -PFM_DETAIL INCLEXCL_DETAIL") \
  X("SUBFILE",      "DELTA DELTASTAT TXN")

/* The common test flags: X(name, flag), in table order. */
#define VX_TEST_FLAGS(X) \
  X("ADPREOPENDELAY",            TEST_ADPREOPENDELAY) \
  X("AGENTTIMEOUT",              TEST_AGENTTIMEOUT) \
  X("AGENTSTARTTIMEOUT",         TEST_AGENTSTARTTIMEOUT) \
  X("ALLOWDIRECTSA",             TEST_ALLOWDIRECTSA) \
  X("ALLOWNAMEDPIPES",           TEST_ALLOWNAMEDPIPES) \
  X("ALLOWPICK",                 TEST_ALLOWPICK) \
  X("ANSIDISPLAY",               TEST_ANSIDISPLAY) \
  X("ANSINLSREPOS",              TEST_ANSINLSREPOS) \
  X("APIDATAFILE",               TEST_APIDATAFILE) \
  X("AUDITLOGRC",                TEST_AUDITLOGRC) \
  X("BACKUPDIRBYMTIME",          TEST_BACKUPDIRBYMTIME) \
  X("BACKUPSETAPPLLOADTOC",      TEST_BACKUPSETAPPLLOADTOC) \
  X("BLOCKLIMIT",                TEST_BLOCKLIMIT) \
  X("BOOTDRIVE",                 TEST_BOOTDRIVE) \
  X("BUMPDAYS",                  TEST_BUMPDAYS) \
  X("CACHESIZE",                 TEST_CACHESIZE) \
  X("CAPTURETSAPW",              TEST_CAPTURETSAPW) \
  X("CASESENSITIVE",             TEST_CASESENSITIVE) \
  X("CLCTIMESTAMP",              TEST_CLCTIMESTAMP) \
  X("CLIENTSTOP",                TEST_CLIENTSTOP) \
  X("CMPDOSTIMESTAMP",           TEST_CMPDOSTIMESTAMP) \
  X("CONFIRMINIT",               TEST_CONFIRMINIT) \
  X("CONFIRMTXNTIME",            TEST_CONFIRMTXNTIME) \
  X("CONTINUEAUTOMIG",           TEST_CONTINUEAUTOMIG) \
  X("CONTINUERESTORE",           TEST_CONTINUERESTORE) \
  X("CONTINUEWITHUNKNOWNRC",     TEST_CONTINUEWITHUNKNOWNRC) \
  X("CRC",                       TEST_CRC) \
  X("CRCOFFSET",                 TEST_CRCOFFSET) \
  X("DBKEYSIZE",                 TEST_DBKEYSIZE) \
  X("DEFERTXN",                  TEST_DEFERTXN) \
  X("DELTABLOCKSIZE",            TEST_DELTABLOCKSIZE) \
  X("DELTACOMPRESS",             TEST_DELTACOMPRESS) \
  X("DELTARECONMAPSIZE",         TEST_DELTARECONMAPSIZE) \
  X("DIAGENTTCPPORT",            TEST_DIAGENTTCPPORT) \
  X("DISABLEAPPLETVERSION",      TEST_DISABLEAPPLETVERSION) \
  X("DISABLEATTRIBUPDATE",       TEST_DISABLEATTRIBUPDATE) \
  X("DISABLEBYPASSRECOGTOKEN",   TEST_DISABLEBYPASSRECOGTOKEN) \
  X("DISABLEDIAGLOGMSGS",        TEST_DISABLEDIAGLOGMSGS) \
  X("DISABLEDIRATTRUPDATE",      TEST_DISABLEDIRATTRUPDATE) \
  X("DISABLECONSISTENTRC",       TEST_DISABLECONSISTENTRC) \
  X("DISABLEHSMSTUBFILESSUPP",   TEST_DISABLEHSMSTUBFILESSUPP) \
  X("DISABLENONBLOCKING",        TEST_DISABLENONBLOCKING) \
  X("DISABLENQR",                TEST_DISABLENQR) \
  X("DISABLEOFSCOORDINATEDEND",  TEST_DISABLEOFSCOORDINATEDEND) \
  X("DISABLELONGNAME",           TEST_DISABLELONGNAME) \
  X("DISABLESYSFILEFILTER",      TEST_DISABLESYSFILEFILTER) \
  X("DISABLETCPIPV4",            TEST_DISABLETCPIPV4) \
  X("DISABLEUNICODEFLAG",        TEST_DISABLEUNICODEFLAG) \
  X("DISPLAYNATIVECP",           TEST_DISPLAYNATIVECP) \
  X("DMISESSIONPOOLSIZE",        TEST_DMISESSIONPOOLSIZE) \
  X("DMISESSIONPOOLTIME",        TEST_DMISESSIONPOOLTIME) \
  X("EFSAPPROXSIZE",             TEST_EFSAPPROXSIZE) \
  X("EFSCACHESIZE",              TEST_EFSCACHESIZE) \
  X("EFSCACHETOFILE",            TEST_EFSCACHETOFILE) \
  X("EFSSIZEESTIMATE",           TEST_EFSSIZEESTIMATE) \
  X("ENABLELONGREVERT",          TEST_ENABLELONGREVERT) \
  X("ENABLEBACKDELETE",          TEST_ENABLEBACKDELETE) \
  X("ENABLEGETFILSIZE",          TEST_ENABLEGETFILSIZE) \
  X("DISABLEHSMWININTEGRATION",  TEST_DISABLEHSMWININTEGRATION) \
  X("ENABLEIMAGEENCRYPT",        TEST_ENABLEIMAGEENCRYPT) \
  X("ENABLEEFSSUBFILE",          TEST_ENABLEEFSSUBFILE) \
  X("ENABLESCRIPTINPUT",         TEST_ENABLESCRIPTINPUT) \
  X("ENABLESIDFNAMES",           TEST_ENABLESIDFNAMES) \
  X("ENABLPOWERMANAGEMENT",      TEST_ENABLPOWERMANAGEMENT) \
  X("ENDTXN",                    TEST_ENDTXN) \
  X("EXCLUDENETWORKFS",          TEST_EXCLUDENETWORKFS) \
  X("EXCLUDEREMOVABLEFS",        TEST_EXCLUDEREMOVABLEFS) \
  X("EXCLUDESIZE",               TEST_EXCLUDESIZE) \
  X("EXPANSIONRETRYLIMIT",       TEST_EXPANSIONRETRYLIMIT) \
  X("EXPRESSCHECKOVERRIDE",      TEST_EXPRESSCHECKOVERRIDE) \
  X("FORCEBUFFPOOL",             TEST_FORCEBUFFPOOL) \
  X("FORCEDATERESET",            TEST_FORCEDATERESET) \
  X("FORCELANFREEDEST",          TEST_FORCELANFREEDEST) \
  X("FULLINCR",                  TEST_FULLINCR) \
  X("GETALLVERSIONS",            TEST_GETALLVERSIONS) \
  X("HARDLINK",                  TEST_HARDLINK) \
  X("HSM_EFS_ENABLE",            TEST_HSM_EFS_ENABLE) \
  X("HSMVERITASNFS",             TEST_HSMVERITASNFS) \
  X("HSMLF",                     TEST_HSMLF) \
  X("HSMREPARSETAG",             TEST_HSMREPARSETAG) \
  X("IGNOREDIRTIME",             TEST_IGNOREDIRTIME) \
  X("IGNOREPOSTSCHEDULECMD",     TEST_IGNOREPOSTSCHEDULECMD) \
  X("IGNOREPRESCHEDULECMD",      TEST_IGNOREPRESCHEDULECMD) \
  X("IMAGENOPROMPT",             TEST_IMAGENOPROMPT) \
  X("IMAGESNAPSHOT",             TEST_IMAGESNAPSHOT) \
  X("IMAGEVV",                   TEST_IMAGEVV) \
  X("IMGBUILDVOLUMETABLE",       TEST_IMGBUILDVOLUMETABLE) \
  X("IMGREADSIZE",               TEST_IMGREADSIZE) \
  X("IMGWRITESIZE",              TEST_IMGWRITESIZE) \
  X("IMGTHREADSIGNAL",           TEST_IMGTHREADSIGNAL) \
  X("IMGOBFALWAYSSRVFREE",       TEST_IMGOBFALWAYSSRVFREE) \
  X("IMGOBFTOFILE",              TEST_IMGOBFTOFILE) \
  X("IMGFILLBADSECTORS",         TEST_IMGFILLBADSECTORS) \
  X("IMGGROUPLEADERID",          TEST_IMGGROUPLEADERID) \
  X("IMGSKIPBLKONRESTORE",       TEST_IMGSKIPBLKONRESTORE) \
  X("IMGVIRTUALFSNAME",          TEST_IMGVIRTUALFSNAME) \
  X("INSTALLCONSOLE",            TEST_INSTALLCONSOLE) \
  X("INSTANTRESTORECLUSTER",     TEST_INSTANTRESTORECLUSTER) \
  X("INSTRLOG",                  TEST_INSTRLOG) \
  X("INSTRUMENT",                TEST_INSTRUMENT) \
  X("JNLALLOWFSM",               TEST_JNLALLOWFSM) \
  X("JNLINBNPTIMEOUT",           TEST_JNLINBNPTIMEOUT) \
  X("JNLOUTBNPTIMEOUT",          TEST_JNLOUTBNPTIMEOUT) \
  X("JNLLOCKDURATION",           TEST_JNLLOCKDURATION) \
  X("JNLDISABLEASYNCNOTIFY",     TEST_JNLDISABLEASYNCNOTIFY) \
  X("JNLDISABLEQUERYTHREAD",     TEST_JNLDISABLEQUERYTHREAD) \
  X("JNLENABLEASYNCNOTIFY",      TEST_JNLENABLEASYNCNOTIFY) \
  X("JNLREPORTEXCLUDEDOBJS",     TEST_JNLREPORTEXCLUDEDOBJS) \
  X("LONGNAME",                  TEST_LONGNAME) \
  X("LEGACYNTSECURITY",          TEST_LEGACYNTSECURITY) \
  X("MACDISABLEACL",             TEST_MACDISABLEACL) \
  X("MACACLASUNIX",              TEST_MACACLASUNIX) \
  X("MACLEGACYFSFIX",            TEST_MACLEGACYFSFIX) \
  X("MACWILDCARD",               TEST_MACWILDCARD) \
  X("MACSHOWUNIXNAME",           TEST_MACSHOWUNIXNAME) \
  X("MACENABLEHFSFSNAMES",       TEST_MACENABLEHFSFSNAMES) \
  X("MAXPRODUCERS",              TEST_MAXPRODUCERS) \
  X("MAXTCPRECVSIZE",            TEST_MAXTCPRECVSIZE) \
  X("MEMPOOLSIZE",               TEST_MEMPOOLSIZE) \
  X("MERGEONLY",                 TEST_MERGEONLY) \
  X("MINPWLENGTH",               TEST_MINPWLENGTH) \
  X("NOAES",                     TEST_NOAES) \
  X("NODATA",                    TEST_NODATA) \
  X("NODETACH",                  TEST_NODETACH) \
  X("NOOPERANDLIMIT",            TEST_NOOPERANDLIMIT) \
  X("NOSIGMASK",                 TEST_NOSIGMASK) \
  X("NONORMVERB",                TEST_NONORMVERB) \
  X("NOSYSTEMFILES",             TEST_NOSYSTEMFILES) \
  X("NQRONESRVSESS",             TEST_NQRONESRVSESS) \
  X("NT371STREAMBUG",            TEST_NT371STREAMBUG) \
  X("NTBACKUPFORMAT",            TEST_NTBACKUPFORMAT) \
  X("NTDEPATTRCHECK",            TEST_NTDEPATTRCHECK) \
  X("NTFORCE64STREAMRES",        TEST_NTFORCE64STREAMRES) \
  X("NTFSDISABLEPREALLOC",       TEST_NTFSDISABLEPREALLOC) \
  X("NTFSPREALLOCTHRESHOLD",     TEST_NTFSPREALLOCTHRESHOLD) \
  X("NTRESTREMAPSYSTEMDRIVE",    TEST_NTRESTREMAPSYSTEMDRIVE) \
  X("NUMBERTXNQS",               TEST_NUMBERTXNQS) \
  X("NWABORTDUPLICATE",          TEST_NWABORTDUPLICATE) \
  X("NWENABLESIGTERM",           TEST_NWENABLESIGTERM) \
  X("NWDISABLECTRLC",            TEST_NWDISABLECTRLC) \
  X("NWFORCEBACKUPUNICODEFILE",  TEST_NWFORCEBACKUPUNICODEFILE) \
  X("NWNOSWITCHPROCESS",         TEST_NWNOSWITCHPROCESS) \
  X("NWSKIPTRUSTEECHECK",        TEST_NWSKIPTRUSTEECHECK) \
  X("NWSSISIZE",                 TEST_NWSSISIZE) \
  X("NWUSEAFPFORMACFILES",       TEST_NWUSEAFPFORMACFILES) \
  X("OEMDISPLAY",                TEST_OEMDISPLAY) \
  X("OEMNLSREPOS",               TEST_OEMNLSREPOS) \
  X("OEMLOGMSGS",                TEST_OEMLOGMSGS) \
  X("OLDRETRIEVEQUERY",          TEST_OLDRETRIEVEQUERY) \
  X("ORIGFASTRESTORE",           TEST_ORIGFASTRESTORE) \
  X("PERFMON",                   TEST_PERFMON) \
  X("PIPEOPENWAIT",              TEST_PIPEOPENWAIT) \
  X("PRESERVECACHEDB",           TEST_PRESERVECACHEDB) \
  X("POLLDELAYTIME",             TEST_POLLDELAYTIME) \
  X("PFRMINREGSIZE",             TEST_PFRMINREGSIZE) \
  X("PFRMAXMANREGS",             TEST_PFRMAXMANREGS) \
  X("PRODNOWAITFORALLREQ",       TEST_PRODNOWAITFORALLREQ) \
  X("PROPAGATEACL",              TEST_PROPAGATEACL) \
  X("PROXYADMINAUTH",            TEST_PROXYADMINAUTH) \
  X("PVRBLOCKSIZED",             TEST_PVRBLOCKSIZED) \
  X("PVRBLOCKSIZET",             TEST_PVRBLOCKSIZET) \
  X("PVRNUMBUFFSD",              TEST_PVRNUMBUFFSD) \
  X("PVRNUMBUFFST",              TEST_PVRNUMBUFFST) \
  X("REGMERGEACTION",            TEST_REGMERGEACTION) \
  X("RESERVEDFILENAMESBACKUP",   TEST_RESERVEDFILENAMESBACKUP) \
  X("RESTOREFILELIST",           TEST_RESTOREFILELIST) \
  X("RESTOREORIGMACHINE",        TEST_RESTOREORIGMACHINE) \
  X("RESTORESESSDELAY",          TEST_RESTORESESSDELAY) \
  X("RESTORESFPFILESINPLACE",    TEST_RESTORESFPFILESINPLACE) \
  X("RETURNRC",                  TEST_RETURNRC) \
  X("SAVEDELTAFILE",             TEST_SAVEDELTAFILE) \
  X("SECINFOSIZE",               TEST_SECINFOSIZE) \
  X("SENDVERBSIZE",              TEST_SENDVERBSIZE) \
  X("SETVSSMAXRETRY",            TEST_SETVSSMAXRETRY) \
  X("SETVSSDELAY",               TEST_SETVSSDELAY) \
  X("SESSTHRESHOLD",             TEST_SESSTHRESHOLD) \
  X("SHM_SERVER_CTL",            TEST_SHM_SERVER_CTL) \
  X("SHMTIMEOUT",                TEST_SHMTIMEOUT) \
  X("SHOWALLCONSISTENTRC",       TEST_SHOWALLCONSISTENTRC) \
  X("SHOWEXCLUDECACHE",          TEST_SHOWEXCLUDECACHE) \
  X("SHOWHSMWINMIGSTATE",        TEST_SHOWHSMWINMIGSTATE) \
  X("SKIPNTSECURITYCHANGES",     TEST_SKIPNTSECURITYCHANGES) \
  X("SKIPSYSTEMEXCLUDE",         TEST_SKIPSYSTEMEXCLUDE) \
  X("SKIPTRIVIALZFSNFSV4ACLS",   TEST_SKIPTRIVIALZFSNFSV4ACLS) \
  X("SLOWDEMANDMIG",             TEST_SLOWDEMANDMIG) \
  X("SNAPSHOTCACHESIZEOVERRIDE", TEST_SNAPSHOTCACHESIZEOVERRIDE) \
  X("SNAPSHOTCMPATTRIB",         TEST_SNAPSHOTCMPATTRIB) \
  X("SNAPSHOTUSERINTERACT",      TEST_SNAPSHOTUSERINTERACT) \
  X("SSLFIPSMODE",               TEST_SSLFIPSMODE) \
  X("SSLTLSCIPHER",              TEST_SSLTLSCIPHER) \
  X("SSLV3CIPHER",               TEST_SSLV3CIPHER) \
  X("SUBFILE4G",                 TEST_SUBFILE4G) \
  X("SYSFILES",                  TEST_SYSFILES) \
  X("SYSTEMOBJECT",              TEST_SYSTEMOBJECT) \
  X("SYSTEMSTATEINCR",           TEST_SYSTEMSTATEINCR) \
  X("TAKEOWNERSHIP",             TEST_TAKEOWNERSHIP) \
  X("THREADSTACKSIZE",           TEST_THREADSTACKSIZE) \
  X("TIMEOUT",                   TEST_TIMEOUT) \
  X("TXNDELAY",                  TEST_TXNDELAY) \
  X("TXNDELAYABORT",             TEST_TXNDELAYABORT) \
  X("TXNDELAYCOMMIT",            TEST_TXNDELAYCOMMIT) \
  X("USEDISKINFOFILE",           TEST_USEDISKINFOFILE) \
  X("VMBACKUPTEST1",             TEST_VMBACKUPTEST1) \
  X("VMBACKUPTEST2",             TEST_VMBACKUPTEST2) \
  X("VMBACKUPTEST3",             TEST_VMBACKUPTEST3) \
  X("VSSALTERNATERESTORE",       TEST_VSSALTERNATERESTORE) \
  X("VSSCLC",                    TEST_VSSCLC) \
  X("VSSDISABLEPOSTSNAP",        TEST_VSSDISABLEPOSTSNAP) \
  X("VSSEXPIMP",                 TEST_VSSEXPIMP) \
  X("VSSLOCALVOLUMES",           TEST_VSSLOCALVOLUMES) \
  X("VSSNOLSM",                  TEST_VSSNOLSM) \
  X("VSSNORECONCILE",            TEST_VSSNORECONCILE) \
  X("VSSNOWRITER",               TEST_VSSNOWRITER) \
  X("VSSOFFLOAD",                TEST_VSSOFFLOAD) \
  X("VSSPERSISTENT",             TEST_VSSPERSISTENT) \
  X("VSSQUERYAFTERSNAP",         TEST_VSSQUERYAFTERSNAP) \
  X("VSSSHADOWCOPYNUMBER",       TEST_VSSSHADOWCOPYNUMBER) \
  X("VSSSYSTEMPROVIDER",         TEST_VSSSYSTEMPROVIDER) \
  X("VSSFILTERWRITER",           TEST_VSSFILTERWRITER) \
  X("WAITFORSNAPRESTOREFINISH",  TEST_WAITFORSNAPRESTOREFINISH)

/* The flag bytes and test-flag records, all 0 at load. */
#define VX_DECLARE_TRACE_FLAG(name, flag, comm) extern TrFlag flag;
/* Only the second argument of each entry is used here. The option name and the variable do not
   always match: "NAMEDPIPES" switches TR_NPCOMM, "LOGREPLACEONREBOOT" switches TR_REPLACEONREBOOT
   and "RESTFILECOPY" switches TR_REST_FILE_COPY, so look in the list before searching for a flag
   by its option name. An identifier may appear once in the list; a second entry would still
   declare it, but would define the variable twice. */
VX_TRACE_CLASSES(VX_DECLARE_TRACE_FLAG)
#undef VX_DECLARE_TRACE_FLAG
#define VX_DECLARE_TEST_FLAG(name, flag) extern TestFlag flag;
VX_TEST_FLAGS(VX_DECLARE_TEST_FLAG)
#undef VX_DECLARE_TEST_FLAG

/* The common tables, each ended by a NULL-name row. */
extern TrClass     ClassTable[];
/* The size is not visible through this declaration, so a loop has to stop at the NULL name. "ALL"
   is not a row here, although members may use it. Nesting is followed at run time: "ALL_PROC"
   leads to its members ALL_BACK, ALL_FILE and ALL_SESS, and ALL_BACK leads to INCR, TXN and the
   rest, which makes three levels of text. An aggregate that reached itself would be cut off by the
   depth limit and fail. */
extern TrAggrClass AggrTable[];
/* The parser compares the table it was given with this address before it applies the rule that
   DISABLECONSISTENTRC also sets IGNOREPRESCHEDULECMD and IGNOREPOSTSCHEDULECMD and clears
   SHOWALLCONSISTENTRC. A different table does not get that rule, even if its rows point at the
   same records. Row order decides the order in which "ALL" sets the flags and in which
   trQueryTestFlags prints them. */
extern TestClass   TestClassTable[];

/* Switches trace classes on (or off, for a name with a leading "-") by the
   blank-separated names of a text. Returns 0, or -1 at the first name found in
   neither table (the names before it have taken effect); unless quiet, such a
   name is also reported on the standard output. Needs the trace object: -1 and
   no change without it. The two-argument form uses the common tables. */
int trEnable(const char* names, int quiet, TrClass* classes, TrAggrClass* aggregates);
/* A failure is not rolled back. With "comm bogus -comm", COMM goes on, BOGUS ends the parse with
   -1 and "-comm" is never read, yet the trace object is still marked active and communication
   tracing is reported as on. The first call on a trace object whose firstEnable is set also
   switches PREFIX and TIMESTAMP on, even when names is NULL; later calls leave those two alone
   unless they are named. errno is the same after the call as before it. */
int trEnable(const char* names, int quiet);

/* The recursive worker of trEnable: on 1 switches positive names on, on 0
   switches every name off. */
int ResolveName(const char* names, int on, int quiet, TrClass* classes, TrAggrClass* aggregates);

/* Row index of an exact (case-sensitive) name, -1 when absent or when the
   table is NULL or empty. */
int FindSimple(const char* name, const TrClass* classes);
/* Row 0 is a valid result, so test for >= 0 and not for non-zero: "ALL_API" gives 0 in the common
   table. The search runs from the top and the first match wins, so a duplicate further down is
   never found. The caller must upper-case the name and remove a leading "-" first, as ResolveName
   does; "all_api" and "-ALL_API" both give -1. A NULL name gives -1 as well. */
int FindAggregate(const char* name, const TrAggrClass* aggregates);
/* The type of the table picks between the two overloads, so a bare nullptr as the second argument
   is ambiguous and needs a cast or a typed pointer. The index is good only for the table that was
   searched. Pass the plain name: for "CACHESIZE:512" the parser first cuts the token at the colon
   and then looks up "CACHESIZE". The word "ALL" is not a row and gives -1, which is why the parser
   tests for it beforehand. */
int FindSimple(const char* name, const TestClass* testTable);

/* 1 when a communication class of the last enabled table is on. */
int trIsCommTracingEnabled();

/* Print the common class and aggregate tables, or the test-flag table, on the
   standard output; return 0. */
int trQueryTraceFlags();
/* Lists just the names a user may give, on one line separated by commas. It does not show which
   flags are set, nor their values or texts, so the output is the same before and after
   trProcTestFlags. Neither of the two query functions needs the trace object, and both read only
   the common tables, so classes or flags that a caller keeps in a table of its own do not appear. */
int trQueryTestFlags();

/* Sets test flags from a text of white-space separated tokens NAME,
   NAME:number or NAME:"text". Returns 0, or -1 at the first bad token (the
   tokens before it keep their effect). The one-argument form uses the common
   table. */
int trProcTestFlags(const char* text, TestClass* table);
/* Unlike trEnable, this does not need the trace object. NULL and an empty text both return 0 and
   change nothing. With "cachesize:512 imgreadsize:99999999999 crc", CACHESIZE gets 512, the second
   number is out of range and gives -1, and CRC is not reached. A token for one flag either takes
   effect fully or leaves it as it was, but "ALL" with a text can stop part way if a copy cannot be
   allocated. Failure to get the working buffers also returns -1. */
int trProcTestFlags(const char* text);

/* Used by the trace object: clear every flag of ClassTable but ERROR; clear
   every test flag of TestClassTable (without freeing); free and clear every
   text of TestClassTable. */
void trClearClassFlags();
/* Call trFreeTestFlagTexts first when texts may have been set: this overwrites each record with
   zeros and NULL, and the only pointer to a copied text would be lost with it. Unlike the clearing
   of the class flags, no row is spared, so set and value go back to 0 in the first row as well. */
void trClearTestFlags();
/* Releases only the texts; set and value stay, so a flag given as NAME:"text" still counts as
   given afterwards but has a NULL text. Each pointer is set to NULL once freed, so a second call
   does no harm, and neither does a later setting of the flag, which frees the old text itself.
   Pointers to a text taken earlier are no longer valid after this. */
void trFreeTestFlagTexts();

#endif
