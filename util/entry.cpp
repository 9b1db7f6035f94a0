// Library start-up and exit.
#include "qvxsup.h"

WORD hInst = 0;

short LibMain(WORD hModule, WORD, WORD, LPSTR)
{
    hInst = hModule;
    return 1;
}

// The shared library's loader plays the part of the start-up code.
__attribute__((constructor)) static void QvxLibraryStart() { LibMain(1, 0, 0, nullptr); }

extern "C" QVXEXPORT short WEP(short) { return static_cast<short>(UnlockSegment(-1)); }
