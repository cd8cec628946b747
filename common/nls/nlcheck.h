/* Compile-time check of a message's arguments against its English template in
   the message list: nlCHECK(488, path, errno, strerror(errno)) compiles to
   nothing, but fails the build (format warnings are errors) when the number is
   not in the list or an argument's type does not match its conversion.
   NLPRINTF and NLSPRINTF check and then format, so callers that use them can
   never hand a message the wrong inserts. */
#ifndef VX_NLCHECK_H
#define VX_NLCHECK_H

#include <stdio.h>

#include "vxmsgfmt.h"

#define nlCHECK(num, ...) \
  ((void)sizeof(printf(VXMSGFMT_##num __VA_OPT__(,) __VA_ARGS__)))

#define NLPRINTF(num, ...) \
  (nlCHECK(num __VA_OPT__(,) __VA_ARGS__), nlprintf(num __VA_OPT__(,) __VA_ARGS__))
#define NLSPRINTF(text, num, ...) \
  (nlCHECK(num __VA_OPT__(,) __VA_ARGS__), nlsprintf(text, num __VA_OPT__(,) __VA_ARGS__))
#define NLLOGMESSAGE(text, num, ...) \
  (nlCHECK(num __VA_OPT__(,) __VA_ARGS__), nlLogMessage(text, num __VA_OPT__(,) __VA_ARGS__))

#endif
