/* What the stand-in proxy-copy library answers, for the tests that load it:
   its description text, and the long text of the test-only variant whose
   description is longer than any description buffer of the interface. */
#ifndef VEXO_STANDIN_PROXYCOPY_H
#define VEXO_STANDIN_PROXYCOPY_H

#define PC_STANDIN_DESCRIPTION "Vexo proxy-copy stand-in 1.0 (test only)"

/* The long variant writes PC_STANDIN_LONG_LENGTH characters, character i
   being pcStandinLongChar(i), then the terminator. */
enum { PC_STANDIN_LONG_LENGTH = 600 };
inline char pcStandinLongChar(int i) { return static_cast<char>('a' + i % 26); }

#endif
