// Our stand-in for the Photo CD library.
//
// An image pack holds "PCD_IPI" at 0x800 and the base images behind it,
// each as pairs of luma rows of w bytes, each pair followed by a row of C1
// and a row of C2 of w / 2 bytes (one chroma sample for 2 x 2 pixels):
//   192 x 128 at 0x2000, 384 x 256 at 0xB800, 768 x 512 at 0x30000.
// Colours: Y' = 1.3584 Y, C1' = 2.2179 (C1 - 156), C2' = 1.8215 (C2 - 137);
// R = Y' + C2', G = Y' - 0.194 C1' - 0.509 C2', B = Y' + C1', clipped.
// Byte 0xE02 & 3 is the orientation: 1 turns the picture a quarter
// counter-clockwise, 3 a quarter clockwise.
//
// Progress: decoding reports n / (2 x rows) without asking abort; writing
// asks abort before each row and reports (rows + n) / (2 x rows) after it.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pcdlib.h"

namespace {

constexpr DWORD kPackSize = 0xC0000;  // header sectors and the three base images
constexpr DWORD kSignatureAt = 0x800;
constexpr DWORD kOrientationAt = 0xE02;
constexpr int kMaxImages = 8;

struct PCDBASE {
    DWORD dwOffset;
    int nWidth, nHeight;
};
constexpr PCDBASE Bases[3] = {{0x2000, 192, 128}, {0xB800, 384, 256}, {0x30000, 768, 512}};

struct PCDIMAGE {
    bool fOpen = false;
    std::string path;
    BYTE bOrientation = 0;
    WORD wResolution = 3;
    PCDPROGRESSPROC lpfnProgress = nullptr;
    LONG lProgressData = 0;
    PCDABORTPROC lpfnAbort = nullptr;
    LONG lAbortData = 0;
};
PCDIMAGE images[kMaxImages];

PCDIMAGE *FromHandle(WORD h) { return h >= 1 && h <= kMaxImages && images[h - 1].fOpen ? &images[h - 1] : nullptr; }

// A DOS handle closed at the end of scope.
class DosFile {
public:
    explicit DosFile(SHORT h) : h_(h) {}
    ~DosFile()
    {
        if (h_ >= 0) DOS3Close(h_);
    }
    DosFile(const DosFile &) = delete;
    DosFile &operator=(const DosFile &) = delete;
    SHORT get() const { return h_; }
    bool Close()
    {
        SHORT h = h_;
        h_ = -1;
        return DOS3Close(h) == 0;
    }

private:
    SHORT h_;
};

bool ReadAt(SHORT h, DWORD dwOffset, BYTE *lpBuf, DWORD cb)
{
    if (DOS3Seek(h, static_cast<LONG>(dwOffset), 0) != static_cast<LONG>(dwOffset)) return false;
    while (cb > 0) {
        WORD n = static_cast<WORD>(cb > 0x8000 ? 0x8000 : cb);
        if (DOS3Read(h, lpBuf, n) != n) return false;
        lpBuf += n;
        cb -= n;
    }
    return true;
}

bool WriteAll(SHORT h, const BYTE *lpBuf, DWORD cb)
{
    while (cb > 0) {
        WORD n = static_cast<WORD>(cb > 0x8000 ? 0x8000 : cb);
        if (DOS3Write(h, lpBuf, n) != n) return false;
        lpBuf += n;
        cb -= n;
    }
    return true;
}

// ---------------------------------------------------------------- colours

struct YCCTABLES {
    double y[256], c1[256], c2[256];
    YCCTABLES()
    {
        for (int i = 0; i < 256; i++) {
            y[i] = 1.3584 * i;
            c1[i] = 2.2179 * (i - 156);
            c2[i] = 1.8215 * (i - 137);
        }
    }
};
const YCCTABLES &Ycc()
{
    static const YCCTABLES t;
    return t;
}

inline BYTE Clip(double v)
{
    if (v <= 0) return 0;
    if (v >= 255) return 255;
    return static_cast<BYTE>(std::lround(v));
}

// An RGB picture, rows top first, red, green, blue.
struct Picture {
    int w = 0, h = 0;
    std::vector<BYTE> rgb;
    BYTE *At(int x, int y) { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
    const BYTE *At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

// Progress of the decoding: n of 2 x rows, no abort.
void DecodeProgress(const PCDIMAGE &img, int n, int rows)
{
    if (img.lpfnProgress != nullptr) img.lpfnProgress(static_cast<short>(n), static_cast<short>(2 * rows), img.lProgressData);
}

bool DecodeBase(const PCDIMAGE &img, SHORT h, const PCDBASE &base, Picture &pic, int progressRows)
{
    const int w = base.nWidth;
    pic.w = w;
    pic.h = base.nHeight;
    pic.rgb.assign(static_cast<size_t>(w) * base.nHeight * 3, 0);
    std::vector<BYTE> pair(static_cast<size_t>(w) * 3);
    const YCCTABLES &t = Ycc();
    DecodeProgress(img, 0, progressRows);
    for (int p = 0; p < base.nHeight / 2; p++) {
        if (!ReadAt(h, base.dwOffset + static_cast<DWORD>(p) * pair.size(), pair.data(), static_cast<DWORD>(pair.size())))
            return false;
        const BYTE *c1 = &pair[2 * w], *c2 = &pair[2 * w + w / 2];
        for (int r = 0; r < 2; r++) {
            const BYTE *y = &pair[r * w];
            BYTE *d = pic.At(0, 2 * p + r);
            for (int x = 0; x < w; x++, d += 3) {
                double yy = t.y[y[x]], cc1 = t.c1[c1[x / 2]], cc2 = t.c2[c2[x / 2]];
                d[0] = Clip(yy + cc2);
                d[1] = Clip(yy - 0.194 * cc1 - 0.509 * cc2);
                d[2] = Clip(yy + cc1);
            }
        }
        DecodeProgress(img, (2 * p + 2) * progressRows / base.nHeight, progressRows);
    }
    return true;
}

// Doubles both sides, each new sample three quarters of its nearest and a
// quarter of its next source sample (edges repeat).
Picture Enlarge(const Picture &src)
{
    Picture out;
    out.w = src.w * 2;
    out.h = src.h * 2;
    out.rgb.assign(static_cast<size_t>(out.w) * out.h * 3, 0);
    auto clampx = [&](int x) { return x < 0 ? 0 : x >= src.w ? src.w - 1 : x; };
    auto clampy = [&](int y) { return y < 0 ? 0 : y >= src.h ? src.h - 1 : y; };
    for (int y = 0; y < out.h; y++) {
        int y0 = y / 2, y1 = clampy(y & 1 ? y0 + 1 : y0 - 1);
        for (int x = 0; x < out.w; x++) {
            int x0 = x / 2, x1 = clampx(x & 1 ? x0 + 1 : x0 - 1);
            const BYTE *a = src.At(x0, y0), *b = src.At(x1, y0), *c = src.At(x0, y1), *d = src.At(x1, y1);
            BYTE *o = out.At(x, y);
            for (int k = 0; k < 3; k++) o[k] = static_cast<BYTE>((9 * a[k] + 3 * b[k] + 3 * c[k] + d[k] + 8) / 16);
        }
    }
    return out;
}

// Turns the picture a quarter: counter-clockwise or clockwise.
Picture Turn(const Picture &src, bool fClockwise)
{
    Picture out;
    out.w = src.h;
    out.h = src.w;
    out.rgb.assign(src.rgb.size(), 0);
    for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++) {
            const BYTE *s = fClockwise ? src.At(y, src.h - 1 - x) : src.At(src.w - 1 - y, x);
            std::memcpy(out.At(x, y), s, 3);
        }
    return out;
}

void PutWord(BYTE *p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void PutDword(BYTE *p, DWORD v)
{
    PutWord(p, static_cast<WORD>(v));
    PutWord(p + 2, static_cast<WORD>(v >> 16));
}

// Writes the picture as a 24-bit bottom-up BMP, asking abort before each
// row and reporting the second half of the progress after it.
bool WriteBmp(const PCDIMAGE &img, const Picture &pic, LPCSTR szOutFile)
{
    DWORD stride = (static_cast<DWORD>(pic.w) * 3 + 3) & ~DWORD{3};
    DWORD cbImage = stride * static_cast<DWORD>(pic.h);
    BYTE header[54] = {'B', 'M'};
    PutDword(header + 2, 54 + cbImage);
    PutDword(header + 10, 54);
    PutDword(header + 14, 40);
    PutDword(header + 18, static_cast<DWORD>(pic.w));
    PutDword(header + 22, static_cast<DWORD>(pic.h));
    PutWord(header + 26, 1);
    PutWord(header + 28, 24);
    PutDword(header + 34, cbImage);

    DosFile out(DOS3Create(szOutFile, 0));
    if (out.get() < 0) return false;
    bool ok = WriteAll(out.get(), header, sizeof header);
    std::vector<BYTE> row(stride, 0);
    for (int i = 0; ok && i < pic.h; i++) {
        if (img.lpfnAbort != nullptr && img.lpfnAbort(img.lAbortData) != 0) {
            ok = false;
            break;
        }
        const BYTE *s = pic.At(0, pic.h - 1 - i);
        for (int x = 0; x < pic.w; x++) {
            row[3 * x] = s[3 * x + 2];
            row[3 * x + 1] = s[3 * x + 1];
            row[3 * x + 2] = s[3 * x];
        }
        ok = WriteAll(out.get(), row.data(), stride);
        if (ok && img.lpfnProgress != nullptr &&
            img.lpfnProgress(static_cast<short>(pic.h + i + 1), static_cast<short>(2 * pic.h), img.lProgressData) != 0)
            ok = false;
    }
    if (!out.Close()) ok = false;
    if (!ok) rt_remove(szOutFile);
    return ok;
}

// ---------------------------------------------------------------- operations

short PcdOpen(LPCSTR szFile, WORD *lphPCD)
{
    if (lphPCD != nullptr) *lphPCD = 0;
    if (szFile == nullptr || szFile[0] == 0 || lphPCD == nullptr) return 1;
    int slot = 0;
    while (slot < kMaxImages && images[slot].fOpen) slot++;
    if (slot == kMaxImages) return 1;
    DosFile in(DOS3Open(szFile, 0));
    if (in.get() < 0) return 1;
    LONG size = DOS3Seek(in.get(), 0, 2);
    if (size < static_cast<LONG>(kPackSize)) return 1;
    BYTE sig[7], orientation;
    if (!ReadAt(in.get(), kSignatureAt, sig, sizeof sig) || std::memcmp(sig, "PCD_IPI", 7) != 0) return 1;
    if (!ReadAt(in.get(), kOrientationAt, &orientation, 1)) return 1;
    PCDIMAGE &img = images[slot];
    try {
        img.path = szFile;
    } catch (const std::bad_alloc &) {
        return 1;
    }
    img.fOpen = true;
    img.bOrientation = static_cast<BYTE>(orientation & 3);
    img.wResolution = 3;
    img.lpfnProgress = nullptr;
    img.lpfnAbort = nullptr;
    *lphPCD = static_cast<WORD>(slot + 1);
    return 0;
}

void PcdClose(WORD hPCD)
{
    PCDIMAGE *img = FromHandle(hPCD);
    if (img == nullptr) return;
    *img = PCDIMAGE();
}

void PcdSetResolution(WORD hPCD, WORD wResolution)
{
    PCDIMAGE *img = FromHandle(hPCD);
    if (img != nullptr && wResolution >= 1 && wResolution <= 4) img->wResolution = wResolution;
}

void PcdSetProgress(WORD hPCD, PCDPROGRESSPROC lpfnProgress, LONG lData)
{
    PCDIMAGE *img = FromHandle(hPCD);
    if (img == nullptr) return;
    img->lpfnProgress = lpfnProgress;
    img->lProgressData = lData;
}

void PcdSetAbort(WORD hPCD, PCDABORTPROC lpfnAbort, LONG lData)
{
    PCDIMAGE *img = FromHandle(hPCD);
    if (img == nullptr) return;
    img->lpfnAbort = lpfnAbort;
    img->lAbortData = lData;
}

short PcdWrite(WORD hPCD, WORD, WORD, LPCSTR szFormat, LPCSTR szOutFile)
{
    PCDIMAGE *img = FromHandle(hPCD);
    if (img == nullptr || szFormat == nullptr || std::strcmp(szFormat, "BMP") != 0) return 1;
    if (szOutFile == nullptr || szOutFile[0] == 0) return 1;
    try {
        DosFile in(DOS3Open(img->path.c_str(), 0));
        if (in.get() < 0) return 1;
        bool fEnlarge = img->wResolution == 4;
        const PCDBASE &base = Bases[fEnlarge ? 2 : img->wResolution - 1];
        int rows = (img->bOrientation == 1 || img->bOrientation == 3) ? base.nWidth : base.nHeight;
        if (fEnlarge) rows *= 2;
        Picture pic;
        if (!DecodeBase(*img, in.get(), base, pic, rows)) return 1;
        if (fEnlarge) pic = Enlarge(pic);
        if (img->bOrientation == 1) pic = Turn(pic, false);
        if (img->bOrientation == 3) pic = Turn(pic, true);
        return WriteBmp(*img, pic, szOutFile) ? 0 : 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

}  // namespace

const PCDLIBPROCS PcdLibStandIn = {PcdOpen, PcdClose, PcdSetResolution, PcdSetProgress, PcdSetAbort, PcdWrite};
