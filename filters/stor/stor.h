// stor.h - the parts of the StoryBoard filter and the state they share.
//
// stor.cpp       the loader: header, palette, BMP headers
// stortest.cpp   the header test
// stordecode.cpp the coded data of the planar modes and of modes 10 and 11
#ifndef QVX_STOR_H
#define QVX_STOR_H

#include "qvxsup.h"

constexpr DWORD STORY_HEADER_SIZE = 128;
constexpr DWORD STORY_PALETTE_SIZE = 768;  // 256 red, 256 green, 256 blue values
constexpr WORD STORY_NO_PALETTE = 0xC184;
constexpr WORD STORY_SHORT_SKIP = 0xC185;
constexpr DWORD STORY_SKIP_SHORT = 960;
constexpr DWORD STORY_SKIP_LONG = 1920;

constexpr WORD STORY_MODE11_WIDTH = 640;
constexpr WORD STORY_MODE11_HEIGHT = 480;

// The state of one conversion; the loader resets it but for the last
// progress value, which carries over to the next conversion.
struct STORYSTATE {
    FILTEROPTION *lpOption;  // the host's record (may be null)
    BYTE header[STORY_HEADER_SIZE];
    BYTE palette[STORY_PALETTE_SIZE];
    WORD wKind, wMode, wWidth, wHeight;
    WORD wPlanes;  // planar modes: 4, or 2 in mode 8
};
extern STORYSTATE storyState;
extern WORD wStoryLastProgress;

short IsStoryBoardFile(STREAM fp, BYTE *lpHeader);

// Decode the coded data behind the skipped block into the BMP rows behind
// the palette: 0 or a result code.
short DecodeStoryPlanes(void);
short DecodeStoryMode10(void);
short DecodeStoryMode11(void);

#endif  // QVX_STOR_H
