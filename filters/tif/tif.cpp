// TIFF filter: converts the first image of a TIFF file into a BMP file.
//
// The loader reads the file header and the first image file directory,
// applies each entry to the image descriptor, the strip list and the palette
// table, classifies the image into a colour model, checks what the filter
// can read and hands over to the strip conversion (tifstrip.cpp).
#include <algorithm>
#include <cstring>

#include "tif.h"

TIFFSTATE tifState;
WORD wTIFFLastProgress[TIFF_PATHS];

namespace {

constexpr DWORD IFD_ENTRY_SIZE = 12;

// One IFD entry as it stands in the file: the value field is kept as its
// four bytes, read by type.
struct TIFFIFDENTRY {
    WORD tag;
    WORD type;
    DWORD count;
    BYTE field[4];
};

inline WORD FileWord(const BYTE *p) { return SwapFileWord(GetINTELWORD(p)); }
inline DWORD FileDWord(const BYTE *p) { return SwapFileDWord(GetINTELDWORD(p)); }

// Bytes of one value of a field type; 0 for the types the filter does not know.
DWORD TypeSize(WORD type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;    // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                    // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;          // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
    }
}

// A value of the type at p in file order; a rational gives its numerator.
DWORD ValueAt(const BYTE *p, DWORD size)
{
    switch (size) {
    case 1: return p[0];
    case 2: return FileWord(p);
    default: return FileDWord(p);
    }
}

// Reads n values of an entry from value index first on: from the value field
// when all the entry's values fit its four bytes (indices past them read 0),
// else from the file at the field's offset. 0, the seek code, or 8 when the
// file ends before the values.
short ReadTagValues(const TIFFIFDENTRY &e, DWORD first, DWORD n, DWORD *lpOut, short nSeekError)
{
    DWORD size = TypeSize(e.type);
    if (size == 0) {
        std::fill(lpOut, lpOut + n, 0);
        return 0;
    }
    if (static_cast<uint64_t>(e.count) * size <= 4) {
        for (DWORD i = 0; i < n; i++) {
            uint64_t at = static_cast<uint64_t>(first + i) * size;
            lpOut[i] = at + size <= 4 ? ValueAt(e.field + at, size) : 0;
        }
        return 0;
    }
    uint64_t offset = static_cast<uint64_t>(FileDWord(e.field)) + static_cast<uint64_t>(first) * size;
    uint64_t cb = static_cast<uint64_t>(n) * size;
    if (offset > 0x7FFFFFFF) return nSeekError;
    if (offset + cb > tifState.dwFileSize) return 8;
    if (StmSeek(bmpState.fpIn, static_cast<long>(offset), 0) != 0) return nSeekError;
    BYTE buf[512];
    DWORD done = 0;
    while (done < n) {
        DWORD k = std::min<DWORD>(n - done, sizeof buf / size);
        if (StmRead(buf, 1, k * size, bmpState.fpIn) != k * size) return 8;
        for (DWORD i = 0; i < k; i++) lpOut[done + i] = ValueAt(buf + i * size, size);
        done += k;
    }
    return 0;
}

// The first value of an entry (the scalar tags): 0 or a code.
short TagValue(const TIFFIFDENTRY &e, DWORD &dwValue)
{
    return ReadTagValues(e, 0, 1, &dwValue, 7);
}

// Strip arrays (273 offsets, 279 byte counts) fill the same list; it grows
// to the longer of the two.
short ApplyStripTag(const TIFFIFDENTRY &e)
{
    TIFFSTATE &t = tifState;
    bool fOffsets = e.tag == 273;
    DWORD n = e.count == 0 ? 1 : e.count;
    DWORD size = TypeSize(e.type);
    if (size == 0) return 0;
    // Every value must stand in the file before the list is sized for it.
    if (static_cast<uint64_t>(n) * size > 4 && static_cast<uint64_t>(n) * size > t.dwFileSize) return 8;
    if (n > t.nStrips) {
        uint64_t cb = static_cast<uint64_t>(n) * sizeof(TIFFSTRIP);
        if (cb > 0x7FFFFFFF) return 64;
        void *p = t.lpStrips == nullptr ? SupAlloc(static_cast<DWORD>(cb)) : SupReAlloc(t.lpStrips, static_cast<DWORD>(cb));
        if (p == nullptr) return 64;
        t.lpStrips = static_cast<TIFFSTRIP *>(p);
        std::memset(t.lpStrips + t.nStrips, 0, (n - t.nStrips) * sizeof(TIFFSTRIP));
        t.nStrips = n;
    }
    if (fOffsets) {
        t.img.StripOffsetsCount = n;
        t.fStripOffsets = true;
    } else {
        t.img.StripByteCountsCount = n;
    }
    if (e.count > 1) t.dwStripCount = e.count;
    DWORD values[128];
    for (DWORD i = 0; i < n; i += 128) {
        DWORD k = std::min<DWORD>(128, n - i);
        short rc = ReadTagValues(e, i, k, values, e.count > 1 ? 11 : 7);
        if (rc != 0) return rc;
        for (DWORD j = 0; j < k; j++) {
            if (fOffsets) t.lpStrips[i + j].dwOffset = values[j];
            else t.lpStrips[i + j].dwByteCount = values[j];
        }
    }
    return 0;
}

// GrayResponseCurve (291) and ColorMap (320): 2^BitsPerSample values per
// colour, scaled down by a divisor that the largest of the first colour's
// values chooses.
short ApplyCurveTag(const TIFFIFDENTRY &e)
{
    TIFFSTATE &t = tifState;
    DWORD n = t.img.BitsPerSample <= 8 ? (1u << t.img.BitsPerSample) : 256;
    DWORD values[3 * 256];
    DWORD colours = e.tag == 320 ? 3 : 1;
    short rc = ReadTagValues(e, 0, colours * n, values, 7);
    if (rc != 0) return rc;
    DWORD largest = 0;
    for (DWORD i = 0; i < n; i++) largest = std::max(largest, values[i] & 0xFFFF);
    DWORD divisor;
    if (e.tag == 320) divisor = largest < 256 ? 1 : largest < 4096 ? 16 : 256;
    else divisor = largest < 256 ? 1 : (largest + 127) / 256;
    for (DWORD i = 0; i < n; i++) {
        RGBQUAD &q = t.rgbPalette[i];
        if (e.tag == 320) {
            q.rgbRed = static_cast<BYTE>((values[i] & 0xFFFF) / divisor);
            q.rgbGreen = static_cast<BYTE>((values[n + i] & 0xFFFF) / divisor);
            q.rgbBlue = static_cast<BYTE>((values[2 * n + i] & 0xFFFF) / divisor);
        } else {
            BYTE v = static_cast<BYTE>((values[i] & 0xFFFF) / divisor);
            q.rgbRed = q.rgbGreen = q.rgbBlue = v;
        }
        q.rgbReserved = 0;
    }
    if (e.tag == 320) t.fColorMap = true;
    return 0;
}

// XResolution (282) and YResolution (283): a rational, integer pixels per unit.
short ApplyResolutionTag(const TIFFIFDENTRY &e)
{
    if (e.type != TIFF_RATIONAL) return 0;
    TIFFSTATE &t = tifState;
    DWORD offset = FileDWord(e.field);
    if (offset > 0x7FFFFFFF || StmSeek(bmpState.fpIn, static_cast<long>(offset), 0) != 0) return 7;
    BYTE num[4], den[4];
    if (StmRead(num, 1, 4, bmpState.fpIn) != 4) return 8;
    if (StmRead(den, 1, 4, bmpState.fpIn) != 4) return e.tag == 282 ? 12 : 8;
    DWORD d = FileDWord(den);
    if (d != 0) (e.tag == 282 ? t.img.XResolution : t.img.YResolution) = FileDWord(num) / d;
    return 0;
}

short ApplyTIFFTag(const TIFFIFDENTRY &e)
{
    TIFFSTATE &t = tifState;
    TIFFIMAGE &img = t.img;
    DWORD v = 0;
    short rc = 0;
    switch (e.tag) {
    case 254: case 256: case 257: case 259: case 262: case 266: case 277: case 278: case 284:
    case 290: case 292: case 296: case 317:
        rc = TagValue(e, v);
        if (rc != 0) return rc;
        break;
    default:
        break;
    }
    switch (e.tag) {
    case 254: break;  // NewSubfileType: no effect
    case 256: img.ImageWidth = v; break;
    case 257: img.ImageLength = v; break;
    case 258: {
        DWORD n = std::min<DWORD>(e.count == 0 ? 1 : e.count, 10);
        DWORD values[10];
        rc = ReadTagValues(e, 0, n, values, 7);
        if (rc != 0) return rc;
        for (DWORD i = 0; i < n; i++) t.BitsPerSampleArray[i] = static_cast<WORD>(values[i]);
        if (values[0] < 1 || values[0] > 8) return 350;
        img.BitsPerSample = static_cast<BYTE>(values[0]);
        break;
    }
    case 259: img.Compression = static_cast<WORD>(v); break;
    case 262: img.PhotometricInterpretation = static_cast<BYTE>(v); break;
    case 266: img.FillOrder = static_cast<BYTE>(v); break;
    case 273: case 279: return ApplyStripTag(e);
    case 277: img.SamplesPerPixel = static_cast<BYTE>(v); break;
    case 278: img.RowsPerStrip = v & 0xFFFF; break;
    case 282: case 283: return ApplyResolutionTag(e);
    case 284: img.PlanarConfiguration = static_cast<BYTE>(v); break;
    case 290: t.GrayResponseUnit = static_cast<WORD>(v); break;
    case 291: case 320: return ApplyCurveTag(e);
    case 292: t.T4Options = v; break;
    case 296: img.ResolutionUnit = static_cast<BYTE>(v); break;
    case 317: t.Predictor = static_cast<WORD>(v); break;
    default: break;
    }
    return 0;
}

// Fixes the colour model, the BMP depth and the source row size; 350 for
// what the filter does not read.
short ClassifyTIFFImage()
{
    TIFFSTATE &t = tifState;
    TIFFIMAGE &img = t.img;
    if (img.SamplesPerPixel < 1) img.SamplesPerPixel = 1;
    if (img.BitsPerSample < 1) img.BitsPerSample = 1;
    BYTE bits = img.BitsPerSample;
    if (img.SamplesPerPixel == 3) {
        // Three samples are red, green and blue only when the file says so
        // (not CIE L*a*b*, YCbCr or the like).
        if (img.PhotometricInterpretation != 2) return 350;
        t.nModel = TIFF_RGB;
    } else if (img.SamplesPerPixel == 1) {
        if (img.PhotometricInterpretation == 3) t.nModel = TIFF_PALETTE;
        else t.nModel = bits == 1 ? TIFF_BILEVEL : TIFF_GRAY;
    } else {
        return 350;
    }

    WORD c = img.Compression;
    if (t.nModel == TIFF_BILEVEL) {
        if (c != TIFF_COMP_NONE && c != TIFF_COMP_CCITTRLE && c != TIFF_COMP_G3 && c != TIFF_COMP_G4 &&
            c != TIFF_COMP_PACKBITS)
            return 350;
    } else if (c != TIFF_COMP_NONE && c != TIFF_COMP_LZW && c != TIFF_COMP_PACKBITS) {
        return 350;
    }
    if (img.FillOrder != 1 && img.FillOrder != 2) return 350;
    if (c == TIFF_COMP_G3 && (t.T4Options & 1)) return 350;  // two-dimensional Group 3
    if (!t.fStripOffsets || t.lpStrips == nullptr) return 350;  // tiles, or no image data

    switch (t.nModel) {
    case TIFF_BILEVEL: t.wBmpBits = 1; break;
    case TIFF_GRAY: t.wBmpBits = bits <= 4 ? 4 : 8; break;
    case TIFF_PALETTE: t.wBmpBits = bits == 1 ? 1 : bits <= 4 ? 4 : 8; break;
    case TIFF_RGB:
        if (bits == 8) t.wBmpBits = 24;
        else if (bits == 1) t.wBmpBits = 4;
        else return 350;
        break;
    }
    uint64_t rowBits = static_cast<uint64_t>(img.ImageWidth) * bits *
                       (img.PlanarConfiguration == 2 ? 1 : img.SamplesPerPixel);
    uint64_t rowBytes = (rowBits + 7) / 8;
    if (rowBytes > 0x7FFFFFFF) return 350;
    t.dwSrcRowBytes = static_cast<DWORD>(rowBytes);
    return 0;
}

// Pixels per metre from pixels per unit.
LONG PelsPerMeter(DWORD dwResolution)
{
    switch (tifState.img.ResolutionUnit) {
    case 2: return static_cast<LONG>(static_cast<DWORD>(dwResolution * 100) / 2.54);
    case 3: return static_cast<LONG>(dwResolution * 100);
    default: return 0;
    }
}

// Sizes the BMP; 350 for an image without pixels or larger than a BMP holds.
short SizeTIFFBmp()
{
    TIFFSTATE &t = tifState;
    BMPSTATE &bs = bmpState;
    if (t.img.ImageWidth == 0 || t.img.ImageLength == 0 || t.img.ImageWidth > 0x7FFFFFFF ||
        t.img.ImageLength > 0x7FFFFFFF)
        return 350;
    BITMAPINFOHEADER &bi = bs.bmih;
    bs.bmfh.bfType = 0x4D42;
    bs.bmfh.bfReserved1 = bs.bmfh.bfReserved2 = 0;
    bi.biSize = 40;
    bi.biWidth = static_cast<LONG>(t.img.ImageWidth);
    bi.biHeight = static_cast<LONG>(t.img.ImageLength);
    bi.biPlanes = 1;
    bi.biBitCount = t.wBmpBits;
    bi.biCompression = 0;
    bi.biXPelsPerMeter = PelsPerMeter(t.img.XResolution);
    bi.biYPelsPerMeter = PelsPerMeter(t.img.YResolution);
    bi.biClrUsed = bi.biClrImportant = 0;
    bs.wPaletteSize = static_cast<WORD>(GetBMPPaletteSize());
    if (!SetBMPSizes()) return 350;
    return 0;
}

short ReadTIFFFile()
{
    TIFFSTATE &t = tifState;
    STREAM fp = bmpState.fpIn;
    short n = 0;
    GetDisplayPalette(t.rgbDisplay, &n);

    if (StmSeek(fp, 0, 2) != 0) return 7;
    long size = StmTell(fp);
    if (size < 0 || StmSeek(fp, 0, 0) != 0) return 7;
    t.dwFileSize = static_cast<DWORD>(std::min<long>(size, 0x7FFFFFFF));

    BYTE header[8] = {};
    if (StmRead(header, 1, sizeof header, fp) < 1) return 8;
    if (!IsTIFFFile(fp, header)) return 350;
    wIntelOrder = header[0] == 'I' ? 1 : 0;
    if (FileWord(header + 2) != 42) return 350;
    DWORD ifd = FileDWord(header + 4);
    if (ifd > 0x7FFFFFFF || StmSeek(fp, static_cast<long>(ifd), 0) != 0) return 7;
    BYTE cnt[2];
    if (StmRead(cnt, 1, 2, fp) != 2) return 8;
    SHORT nEntries = static_cast<SHORT>(FileWord(cnt));
    if (nEntries < 1) return 350;

    SupBlock raw(static_cast<DWORD>(nEntries) * IFD_ENTRY_SIZE);
    if (raw.get() == nullptr) return 64;
    DWORD cbEntries = static_cast<DWORD>(nEntries) * IFD_ENTRY_SIZE;
    if (HugeStreamRead(raw.get(), 1, cbEntries, fp) != cbEntries) return 8;
    BYTE next[4];
    if (StmRead(next, 1, 4, fp) == 0 && StmSeek(fp, 0, 0) != 0) return 7;

    TIFFIMAGE &img = t.img;
    std::memset(&img, 0, sizeof img);
    img.FillOrder = 1;
    img.PlanarConfiguration = 1;
    img.ResolutionUnit = 2;
    img.SamplesPerPixel = 1;
    img.Compression = 1;
    img.XResolution = img.YResolution = 300;

    for (SHORT i = 0; i < nEntries; i++) {
        const BYTE *p = raw.get() + static_cast<DWORD>(i) * IFD_ENTRY_SIZE;
        TIFFIFDENTRY e;
        e.tag = FileWord(p);
        e.type = FileWord(p + 2);
        e.count = FileDWord(p + 4);
        std::memcpy(e.field, p + 8, 4);
        short rc = ApplyTIFFTag(e);
        if (rc != 0) return rc;
    }

    short rc = ClassifyTIFFImage();
    if (rc == 0) rc = SizeTIFFBmp();
    if (rc == 0) rc = ConvertTIFFStrips();
    return rc;
}

short ConvertTIFFFile()
{
    short rc = ReadTIFFFile();
    SupFree(tifState.lpStrips);
    tifState.lpStrips = nullptr;
    tifState.nStrips = 0;
    return rc;
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADTIF(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    TIFFSTATE &t = tifState;
    std::memset(&t, 0, sizeof t);
    t.lpOption = lpOption;
    t.Predictor = 1;
    return ConvertInOutFiles(szInFile, szOutFile, lpOption, ConvertTIFFFile);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsTIFFFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADTIF(szInFile, szOutFile, lpOption);
}
