// ccitt.h - the CCITT fax coding core that the TIFF and fax filters share:
// the Modified Huffman run-length tables (ITU-T T.4), the two-dimensional
// mode table (ITU-T T.6), the 16-bit fetch for both fill orders, the code
// lookup, the run clearing of a row and the row decoders.
//
// Everything works on memory the caller gives: no I/O, no state of its own.
// A decoder's position and options live in a CCITTSTATE the caller owns;
// the Group 4 changing-element lists too.
#ifndef QVX_CCITT_H
#define QVX_CCITT_H

#include "qvxplat.h"

// One entry of a code table: the code, its bit count, the run it stands for
// (or the mode index in the mode table) and 2^bits - 1.
struct CCITTCODE {
    WORD code;
    WORD bits;
    WORD run;
    WORD mask;
};

constexpr WORD CCITT_EOL = 0xFFFF;     // run of the EOL entry (000000000001): -1
constexpr int CCITT_RUNCODES = 105;    // terminating 0..63, make-up 64..1728, 1792..2560, EOL
constexpr int CCITT_MODECODES = 9;

// The run field of the mode table's entries.
enum CCITTMODE : WORD {
    CCITT_PASS = 0,        // 0001
    CCITT_HORIZONTAL = 1,  // 001
    CCITT_VL3 = 2,         // 0000010
    CCITT_VL2 = 3,         // 000010
    CCITT_VL1 = 4,         // 010
    CCITT_V0 = 5,          // 1
    CCITT_VR1 = 6,         // 011
    CCITT_VR2 = 7,         // 000011
    CCITT_VR3 = 8,         // 0000011
};

// The tables with every code's first bit in the file as its most
// significant bit, in the order of the standard's tables.
extern const CCITTCODE CCITTWhiteCodes[CCITT_RUNCODES];
extern const CCITTCODE CCITTBlackCodes[CCITT_RUNCODES];
extern const CCITTCODE CCITTModeCodes[CCITT_MODECODES];
// The same tables with every code bit-reversed: the first bit in the file is
// the least significant bit (bits taken least significant first).
extern const CCITTCODE CCITTWhiteCodesLSB[CCITT_RUNCODES];
extern const CCITTCODE CCITTBlackCodesLSB[CCITT_RUNCODES];
extern const CCITTCODE CCITTModeCodesLSB[CCITT_MODECODES];

// The 16 bits from bit dwBit of cbData bytes: fill order 1 takes the bits of
// each byte most significant first and gives the first bit as the word's most
// significant bit; fill order 2 takes them least significant first and gives
// the first bit as the word's least significant bit. Bits past the data read
// as 0; another fill order gives 0.
WORD FetchCCITTBits(const BYTE *lpData, DWORD cbData, DWORD dwBit, BYTE bFillOrder);

// The first entry of a most-significant-first table whose code stands in the
// top bits of a word fetched with fill order 1; null when none does.
const CCITTCODE *FindCCITTCode(WORD wBits, const CCITTCODE *lpTable, int nCount);
// The same for a bit-reversed table and a word fetched with fill order 2.
const CCITTCODE *FindFaxCode(WORD wBits, const CCITTCODE *lpTable, int nCount);
// The fax filter's name of the most-significant-first lookup.
inline const CCITTCODE *FindFaxCodeMSB(WORD wBits, const CCITTCODE *lpTable, int nCount)
{
    return FindCCITTCode(wBits, lpTable, nCount);
}

// Clears (or sets) dwCount bits of a row from bit dwStart, bits counted from
// the most significant bit of the first byte, whole bytes at a time where
// the run covers them. The caller keeps the run inside the row.
void ClearFaxRun(BYTE *lpRow, DWORD dwStart, DWORD dwCount);
void SetFaxRun(BYTE *lpRow, DWORD dwStart, DWORD dwCount);

// What a row decoder reads and where it stands.
struct CCITTSTATE {
    const BYTE *lpData;  // the coded bytes
    DWORD cbData;        // their number (at most 0x1FFFFFFF)
    DWORD dwBit;         // the position, in bits from lpData
    BYTE bFillOrder;     // 1: bits most significant first, 2: least significant first
    WORD wFlags;         // CCITT_* row options of DecodeMHRow
    DWORD dwCodes;       // out: run codes decoded in the last row
    DWORD dwSkipped;     // out: 1 bits of the last row that began no code (zeros may be fill)
    DWORD dwSum;         // out: pixels the last row's runs add up to as coded (also past the width)
};

// Options of DecodeMHRow.
constexpr WORD CCITT_ENDATWIDTH = 0x0001;      // a row ends when its runs reach the width
constexpr WORD CCITT_BYTEALIGN = 0x0002;       // every row starts on a byte
constexpr WORD CCITT_SKIPLEADINGEOL = 0x0004;  // an EOL before a row's first code does not end it
constexpr WORD CCITT_CLEARPENDING = 0x0008;    // at an EOL a pending black make-up run is cleared

// How a Modified Huffman row ended.
enum CCITTROWEND : short {
    CCITT_ROW_EOL = 1,    // at an EOL (its bits consumed)
    CCITT_ROW_WIDTH = 2,  // the runs reached the width (CCITT_ENDATWIDTH)
    CCITT_ROW_DATA = 3,   // the data ended: the row holds what was decoded, the rest white
};

// Decodes one Modified Huffman row into stride bytes (bit 1 white, bit 0
// black; the row starts white and black runs clear their bits; nothing past
// the width is stored). Undecodable bits are skipped one at a time, 16 zero
// bits four at a time.
CCITTROWEND DecodeMHRow(CCITTSTATE *lpState, BYTE *lpRow, DWORD dwWidth, DWORD dwStride);

// The changing-element lists of the Group 4 decoder: positions of colour
// changes, alternating white to black and black to white, ended by three
// copies of the width. A list holds width + 4 entries.
inline DWORD CCITTListSize(DWORD dwWidth) { return dwWidth + 4; }
// Makes lpList the all-white reference line of a row of dwWidth pixels.
void StartG4Reference(DWORD *lpList, DWORD dwWidth);

// Decodes one Group 4 row (ITU-T T.6) against the reference line lpRef into
// stride bytes (bit 1 black) and its changes into lpCoding (both lists of
// CCITTListSize entries). Returns 0; 34 for an extension code where a mode
// stands; 36 for a mode that does not move forward, a change past the width,
// a full list or a row that runs out of data; 350 for an undecodable run of
// the horizontal mode. The caller then makes lpCoding the next reference.
short DecodeG4Row(CCITTSTATE *lpState, BYTE *lpRow, DWORD dwWidth, DWORD dwStride, const DWORD *lpRef,
                  DWORD *lpCoding);

#endif  // QVX_CCITT_H
