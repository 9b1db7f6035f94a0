// tif.h - the parts of the TIFF filter and the state they share.
//
// tif.cpp       the loader: file header, first IFD, tags, colour model
// tiftest.cpp   the header test
// tifstrip.cpp  the strip conversion: BMP headers and palettes, the strip
//               window, the row converters, the rows written bottom-up, the
//               planar RGB path
// tifccitt.cpp  the Modified Huffman and Group 4 strips on the CCITT core
// tiflzw.cpp    the LZW and PackBits codecs
#ifndef QVX_TIF_H
#define QVX_TIF_H

#include "ccitt.h"
#include "qvxsup.h"

// Field types of an IFD entry.
constexpr WORD TIFF_BYTE = 1, TIFF_ASCII = 2, TIFF_SHORT = 3, TIFF_LONG = 4, TIFF_RATIONAL = 5;

// Compressions the filter reads.
constexpr WORD TIFF_COMP_NONE = 1, TIFF_COMP_CCITTRLE = 2, TIFF_COMP_G3 = 3, TIFF_COMP_G4 = 4, TIFF_COMP_LZW = 5,
               TIFF_COMP_PACKBITS = 32773;

// The colour models.
enum TIFFMODEL { TIFF_BILEVEL, TIFF_GRAY, TIFF_PALETTE, TIFF_RGB };

// The image descriptor of one conversion.
struct TIFFIMAGE {
    DWORD ImageLength;
    DWORD ImageWidth;
    BYTE NewSubfileType;
    BYTE PhotometricInterpretation;  // 0 WhiteIsZero, 1 BlackIsZero, 2 RGB, 3 palette
    BYTE FillOrder;                  // 1 most significant bit first, 2 least
    BYTE PlanarConfiguration;        // 1 chunky, 2 planar
    BYTE ResolutionUnit;             // 1 none, 2 inch, 3 centimetre
    BYTE SamplesPerPixel;
    BYTE BitsPerSample;
    WORD Compression;
    DWORD RowsPerStrip;  // 0 = not given
    DWORD StripOffsetsCount;
    DWORD StripByteCountsCount;
    DWORD XResolution;
    DWORD YResolution;
};

// One strip: its file offset and byte count (0 = not given).
struct TIFFSTRIP {
    DWORD dwOffset;
    DWORD dwByteCount;
};

// The state of one conversion; the loader resets it, except the progress
// values that carry over from one conversion to the next.
struct TIFFSTATE {
    FILTEROPTION *lpOption;
    TIFFIMAGE img;
    WORD Predictor;
    WORD GrayResponseUnit;
    DWORD T4Options;
    bool fColorMap;                // tag 320 filled the palette table
    bool fStripOffsets;            // tag 273 was given
    WORD BitsPerSampleArray[10];
    RGBQUAD rgbPalette[256];       // filled by the colour map
    RGBQUAD rgbDisplay[256];       // the display's palette
    TIFFSTRIP *lpStrips;           // SupAlloc'd; nStrips entries
    DWORD nStrips;
    DWORD dwStripCount;            // the last strip array count seen
    DWORD dwFileSize;
    TIFFMODEL nModel;
    WORD wBmpBits;                 // 1, 4, 8 or 24
    DWORD dwSrcRowBytes;           // bytes of one decoded TIFF row (chunky)
    DWORD dwRowCounter;            // rows reported to the progress callback
};
extern TIFFSTATE tifState;

// The last progress values of the conversion paths; they carry over.
enum TIFFPATH { TIFF_PATH_STRIPS, TIFF_PATH_ROWS, TIFF_PATH_LZWROWS, TIFF_PATH_G4, TIFF_PATH_PLANAR_READ,
                TIFF_PATH_PLANAR_WRITE, TIFF_PATHS };
extern WORD wTIFFLastProgress[TIFF_PATHS];

// Header test: non-zero when the first two bytes are "II" or "MM".
short IsTIFFFile(STREAM fp, BYTE *lpHeader);

// Writes the BMP from the descriptor, the strips and the palette table.
short ConvertTIFFStrips(void);

// ---------------------------------------------------------------- strip input

// A window on the bytes of one strip, refilled from the input as it is
// consumed, so that a decoder always holds the longest valid code of a row
// (or the rest of the strip). FillOrder 2 bytes are reversed when read, for
// the decoders that want bytes most significant bit first.
struct TIFFWINDOW {
    BYTE *lpBuf;
    DWORD cbBuf;       // its size
    DWORD dwStart;     // first unconsumed byte
    DWORD dwFill;      // bytes held
    DWORD dwLeft;      // bytes of the strip not yet read
    bool fReverse;
};
// Opens the window on cbStrip bytes at dwOffset, holding at least cbRow
// bytes at a time: 0, 7 (seek), 8 (nothing read), 64.
short OpenTIFFWindow(TIFFWINDOW &w, DWORD dwOffset, DWORD cbStrip, DWORD cbRow, bool fReverse);
void CloseTIFFWindow(TIFFWINDOW &w);
// Makes the window hold cbWant unconsumed bytes, or the rest of the strip;
// 0 or 8 (a read failed).
short FillTIFFWindow(TIFFWINDOW &w, DWORD cbWant);
inline DWORD TIFFWindowBytes(const TIFFWINDOW &w) { return w.dwFill - w.dwStart; }
inline const BYTE *TIFFWindowData(const TIFFWINDOW &w) { return w.lpBuf + w.dwStart; }
inline bool TIFFWindowAtEnd(const TIFFWINDOW &w) { return w.dwLeft == 0; }

// ---------------------------------------------------------------- codecs

// PackBits: decodes one row of cbRow bytes from at most cbSrc bytes; returns
// the source bytes used, 0 when the row's codes do not fit the row, and
// cbSrc + 1 when they need more bytes than there are.
DWORD DecodePackBits(const BYTE *lpSrc, DWORD cbSrc, BYTE *lpDst, DWORD cbRow);

// The LZW decoder of one strip, as a stream: the string table, the recent
// output and the position in the codes.
struct LZWENTRY {
    BYTE bChar;     // last character of the entry's string
    BYTE bFirst;    // first character
    WORD wLength;   // length of the string
    WORD wPrefix;   // code of the string without its last character
    DWORD dwPos;    // where the string stands in the recent output,
    DWORD dwGen;    // as long as the output holds it (its generation)
};
struct TIFFLZW {
    LZWENTRY *lpTable;  // 4096 entries
    BYTE *lpHist;       // the recent output: strings are copied from it
    DWORD dwHist;       // bytes in it
    DWORD dwOut;        // bytes of it handed out
    DWORD dwGen;        // its generation: entries of an older one are walked
    DWORD dwPrevPos, dwPrevGen;  // where the previous code's string stands
    DWORD dwBitBuf;
    int nBits;          // bits held in dwBitBuf
    DWORD dwPadLeft;    // zero bytes still to come after the strip (odd byte count)
    WORD wWidth, wCounter, wLimit;
    WORD wNext, wPrev;
    BYTE bPrevFirst;
    bool fAfterClear;
    bool fStopped;      // expansion stopped: no further output
    bool fEnded;        // codes ended: EndOfInformation or the data
    short nError;       // 36 when a code needs more than 12 bits
};
short StartTIFFLZW(TIFFLZW &z, DWORD cbStrip);  // 0 or 64
void EndTIFFLZW(TIFFLZW &z);
// Expands up to cbOut bytes into lpOut; returns the bytes written (fewer
// when the expansion stops; the caller's bytes after them are untouched).
DWORD ReadTIFFLZW(TIFFLZW &z, TIFFWINDOW &w, BYTE *lpOut, DWORD cbOut);
// Reads the codes left in the strip without output; 0 or the code's error.
short FinishTIFFLZW(TIFFLZW &z, TIFFWINDOW &w);

// ---------------------------------------------------------------- CCITT strips

// Decodes the rows of one Modified Huffman or Group 4 strip from the window
// into the row sink; each row is stride bytes of the BMP.
using TIFFROWSINK = short (*)(const BYTE *lpRow);
short DecodeMHStrip(TIFFWINDOW &w, DWORD dwRows, BYTE *lpRow, TIFFROWSINK lpfnSink);
short DecodeG4Strip(TIFFWINDOW &w, DWORD dwRows, BYTE *lpRow, TIFFROWSINK lpfnSink);
// Bytes of the longest valid coded row of a CCITT image of the width.
DWORD CCITTRowBound(DWORD dwWidth);

#endif  // QVX_TIF_H
