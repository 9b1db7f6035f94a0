// placeholder
#include "qvxsup.h"
VFILE *VFOpen(LPCSTR, LPSTR) { return nullptr; }
short VFClose(VFILE *) { return -1; }
DWORD VFRead(void *, WORD, DWORD, VFILE *) { return 0; }
DWORD VFWrite(const void *, WORD, DWORD, VFILE *) { return 0; }
short VFSeek(VFILE *, LONG, short) { return -1; }
LONG VFTell(VFILE *) { return -1; }
