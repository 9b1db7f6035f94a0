// Targa filter (placeholder until the decoder lands).
#include "qvxsup.h"
extern "C" QVXEXPORT short QVXLOADTGA(LPSTR, LPSTR, FILTEROPTION *) { return 350; }
static short IsTGAFile(STREAM, BYTE *) { return 0; }
extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsTGAFile); }
extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR a, LPSTR b, FILTEROPTION *o) { return QVXLOADTGA(a, b, o); }
