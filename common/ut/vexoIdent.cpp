/* The agent's identity texts, defined once for every deliverable. */
#include "vexoIdent.h"

const char vexoPlatformText[] = "VEX Oracle SUN";
const char vexoBitsText[]     = "64bit";
const char vexoAgentName[]    = "Vexo Agent for Oracle";
const char vexoProductText[]  = "KRV Ostara Depot Manager 5.5.0.05";
const char vexoBuildDate[]    = __DATE__;
const char vexoBuildTime[]     = __TIME__;
