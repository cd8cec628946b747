/* The agent's build-time settings: the install directory (message catalogs,
   option file, password file), the storage API's directory and the path of
   the proxy-copy library. Compiled in, never taken from the environment: they
   decide which catalogs and which code the agent trusts. The build links one
   definition of them, the installed paths into the installed deliverables and
   the build tree's into everything that runs in the build tree. */
#ifndef VX_PSSETTINGS_H
#define VX_PSSETTINGS_H

extern const char psInstallDir[];
extern const char psApiDir[];
extern const char psProxyCopyLib[];

#endif
