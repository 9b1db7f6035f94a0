// qvxhooks.h - test hooks of the platform layer.
//
// Tests that link a filter's static form use these to reach the failure
// paths that a real machine rarely shows: little memory, a short write, a
// seek that fails, another platform version or display.
#ifndef QVXHOOKS_H
#define QVXHOOKS_H

#include <cstddef>

#include "qvxplat.h"

// Puts every hook back to its default (no limits, Windows 3.10 enhanced mode,
// an 8-bit display with a palette).
void QvxHookReset(void);

// Caps the bytes that global, local and heap blocks may hold at one time.
// SIZE_MAX removes the cap.
void QvxHookSetMemoryLimit(size_t cbAvailable);
size_t QvxHookMemoryInUse(void);
size_t QvxHookBlocksInUse(void);

void QvxHookSetWinFlags(DWORD dwFlags);
void QvxHookSetVersion(DWORD dwVersion);

// After cbAllowed more bytes have been written (through streams or DOS
// handles), every further write stores nothing. -1 turns the hook off.
void QvxHookFailWritesAfter(long cbAllowed);

// After nAllowed more seeks succeed, every further seek fails. -1 turns the
// hook off.
void QvxHookFailSeeksAfter(long nAllowed);

// The display that GetDC describes: bits per pixel (planes x bits) and
// whether it has a system palette.
void QvxHookSetDisplay(int nBitsPerPixel, bool fHasPalette);

#endif  // QVXHOOKS_H
