// qvxport.h - byte-order accessors, the huge copy and the trace function.
#ifndef QVXPORT_H
#define QVXPORT_H

#include "qvxplat.h"

// Little-endian ("INTEL") and big-endian ("MOTOR") values at a byte pointer,
// independent of alignment; bytes are unsigned.
inline WORD GetINTELWORD(const void *s)
{
    const BYTE *p = static_cast<const BYTE *>(s);
    return static_cast<WORD>(p[0] | (p[1] << 8));
}
inline DWORD GetINTELDWORD(const void *s)
{
    const BYTE *p = static_cast<const BYTE *>(s);
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}
inline WORD GetMOTORWORD(const void *s)
{
    const BYTE *p = static_cast<const BYTE *>(s);
    return static_cast<WORD>((p[0] << 8) | p[1]);
}
inline DWORD GetMOTORDWORD(const void *s)
{
    const BYTE *p = static_cast<const BYTE *>(s);
    return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) |
           static_cast<DWORD>(p[3]);
}
inline void SetINTELWORD(void *s, WORD n)
{
    BYTE *p = static_cast<BYTE *>(s);
    p[0] = static_cast<BYTE>(n);
    p[1] = static_cast<BYTE>(n >> 8);
}
inline void SetINTELDWORD(void *s, DWORD n)
{
    BYTE *p = static_cast<BYTE *>(s);
    p[0] = static_cast<BYTE>(n);
    p[1] = static_cast<BYTE>(n >> 8);
    p[2] = static_cast<BYTE>(n >> 16);
    p[3] = static_cast<BYTE>(n >> 24);
}
inline void SetMOTORWORD(void *s, WORD n)
{
    BYTE *p = static_cast<BYTE *>(s);
    p[0] = static_cast<BYTE>(n >> 8);
    p[1] = static_cast<BYTE>(n);
}
inline void SetMOTORDWORD(void *s, DWORD n)
{
    BYTE *p = static_cast<BYTE *>(s);
    p[0] = static_cast<BYTE>(n >> 24);
    p[1] = static_cast<BYTE>(n >> 16);
    p[2] = static_cast<BYTE>(n >> 8);
    p[3] = static_cast<BYTE>(n);
}

// Copies n bytes front to back and returns d advanced by n. Overlapping
// blocks are not supported.
char *_hmemcpy(void *d, const void *s, DWORD n);

// Trace output; does nothing in the shipped filters.
void DebugOut(LPCSTR szFormat, ...);

#endif
