/* Identity of the agent: versions, product and platform texts. Every place that
   shows or compares one of these takes it from here. */
#ifndef VEXO_IDENT_H
#define VEXO_IDENT_H

/* Agent version (shown by the utilities, answered by vexoQueryVersion). */
#define VEXO_VERSION      5
#define VEXO_RELEASE      5
#define VEXO_LEVEL        2
#define VEXO_SUBLEVEL     1

/* Lowest storage API level the agent works with. */
#define VEXO_API_VERSION  5
#define VEXO_API_RELEASE  5
#define VEXO_API_LEVEL    0
#define VEXO_API_SUBLEVEL 0

/* Client code level reported to the storage server. */
#define VEXO_CLIENT_VERSION  5
#define VEXO_CLIENT_RELEASE  5
#define VEXO_CLIENT_LEVEL    0
#define VEXO_CLIENT_SUBLEVEL 5

extern const char vexoPlatformText[];   /* "VEX Oracle SUN" */
extern const char vexoBitsText[];       /* "64bit" */
extern const char vexoAgentName[];      /* "Vexo Agent for Oracle" */
extern const char vexoProductText[];    /* "KRV Ostara Depot Manager 5.5.0.05" */
extern const char vexoBuildDate[];      /* compiler date of the build, "Sep 12 2011" */
extern const char vexoBuildTime[];      /* compiler time of the build, "20:36:41" */

/* The build's date and time as one text in the form " Www Mmm dd hh:mm:ss yyyy"
   (a blank, weekday, month, day, time, year), shown in the trace and log file
   headers. */
const char* vexoBuildDateText(void);

#endif
