/* The agent's identity texts, defined once for every deliverable. */
#include "ut/vexoIdent.h"

#include <stdio.h>
#include <string.h>

const char vexoPlatformText[] = "VEX Oracle SUN";
const char vexoBitsText[]     = "64bit";
const char vexoAgentName[]    = "Vexo Agent for Oracle";
const char vexoProductText[]  = "KRV Ostara Depot Manager 5.5.0.05";
const char vexoBuildDate[]    = __DATE__;
const char vexoBuildTime[]     = __TIME__;

/* Weekday (0 = Sunday) of a date in the Gregorian calendar. */
static int weekday(int year, int month, int day)
{
  static const int offset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3)
    year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + offset[month - 1] + day) % 7;
}

static const char* buildDateText()
{
  static char text[32];
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  static const char days[] = "SunMonTueWedThuFriSat";
  /* vexoBuildDate is "Mmm dd yyyy" with the day padded by a blank. */
  int month = 1, day = 1, year = 1970;
  char name[4] = {vexoBuildDate[0], vexoBuildDate[1], vexoBuildDate[2], '\0'};
  const char* m = strstr(months, name);
  if (m != nullptr)
    month = (int)(m - months) / 3 + 1;
  sscanf(vexoBuildDate + 4, "%d %d", &day, &year);
  snprintf(text, sizeof text, " %.3s %.3s %.2s %s %.4s", days + 3 * weekday(year, month, day),
           vexoBuildDate, vexoBuildDate + 4, vexoBuildTime, vexoBuildDate + 7);
  return text;
}

const char* vexoBuildDateText(void)
{
  static const char* text = buildDateText();
  return text;
}
