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

// What a library still holds for its host when it is unloaded (the Ami Pro
// drawing filter's drawings); most libraries hold nothing.
__attribute__((weak)) void QvxLibraryExit(void) {}

extern "C" QVXEXPORT short WEP(short)
{
    QvxLibraryExit();
    return static_cast<short>(UnlockSegment(-1));
}
