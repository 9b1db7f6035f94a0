// The PICTOR blocks and the two pixel paths.
//
// The pixel data is a sequence of run-length coded blocks. The packed path
// (2, 4 and 256 colours) gathers the unpacked bytes into rows as the file
// stores them, widens 2-bit pixels to 4 bits, and writes every row padded
// with zeros to the BMP stride; rows beyond the image's height are dropped.
// The planar path (16 colours and mode F) unpacks the whole image into one
// block of four bit planes, then merges the planes row by row. Rows are
// written in the order in which the file stores them, from the start of the
// pixel data.
//
// Every unpacking is bounded by the block's unpacked size and by the BMP's
// image size; a block whose packed size is less than its 5 header bytes is
// corrupt (36).
#include <algorithm>
#include <cstring>

#include "pictor.h"

namespace {

// The last progress values, one per place that reports; they live from the
// library's load and carry over between conversions.
WORD wLastBlockProgress = 0;
WORD wLastPlanarBlockProgress = 0;
WORD wLastPlanarRowProgress = 0;

// A working block of the support library, freed on every path.
class PCTBLOCK {
public:
    PCTBLOCK() = default;
    explicit PCTBLOCK(DWORD cb) { Alloc(cb); }
    ~PCTBLOCK() { SupFree(p_); }
    PCTBLOCK(const PCTBLOCK &) = delete;
    PCTBLOCK &operator=(const PCTBLOCK &) = delete;
    // A block of at least one byte, so that empty sizes are not failures.
    bool Alloc(DWORD cb)
    {
        SupFree(p_);
        p_ = static_cast<BYTE *>(SupAlloc(cb != 0 ? cb : 1));
        return p_ != nullptr;
    }
    BYTE *get() const { return p_; }

private:
    BYTE *p_ = nullptr;
};

// One block as read from the input: its data and unpacked size.
struct PCTBLOCKDATA {
    PCTBLOCK data;        // packed size - 5 bytes
    DWORD cbData = 0;     // bytes of data that arrived
    WORD wUnpacked = 0;   // unpacked size from the block header
    BYTE bMarker = 0;
};

// Reads the next block header and its data. A block whose data ends early
// keeps the bytes that arrived; a block without any of its data is a read
// failure.
// lpUnpacked, when given, receives a block of the unpacked size.
short ReadPictorBlock(PCTBLOCKDATA &blk, PCTBLOCK *lpUnpacked)
{
    BYTE h[PCT_BLOCKHEADER_SIZE];
    if (StmRead(h, 1, sizeof h, bmpState.fpIn) != sizeof h) return 8;
    WORD wPacked = GetINTELWORD(h);
    blk.wUnpacked = GetINTELWORD(h + 2);
    blk.bMarker = h[4];
    // The packed size counts the header: less than that is no block.
    if (wPacked < PCT_BLOCKHEADER_SIZE) return 36;
    DWORD cbWanted = wPacked - PCT_BLOCKHEADER_SIZE;
    if (!blk.data.Alloc(cbWanted)) return 64;
    if (lpUnpacked != nullptr && !lpUnpacked->Alloc(blk.wUnpacked)) return 64;
    blk.cbData = cbWanted != 0 ? static_cast<DWORD>(StmRead(blk.data.get(), 1, cbWanted, bmpState.fpIn)) : 0;
    if (cbWanted != 0 && blk.cbData == 0) return 8;
    return 0;
}

// ---------------------------------------------------------------- packed rows

// Gathers the unpacked bytes of the packed path into rows of the file's row
// size and writes each one as a BMP row padded to the stride.
class PCTROWWRITER {
public:
    short Start()
    {
        BMPSTATE &bs = bmpState;
        cbIn_ = pctState.dwInRowBytes;
        cbStride_ = bs.wStride;
        nRows_ = static_cast<DWORD>(bs.bmih.biHeight);
        fWiden_ = pctState.wColours == 4;
        fill_ = rowsDone_ = 0;
        if (cbIn_ == 0 || cbStride_ == 0) {
            // No pixels in a row: nothing is ever written.
            nRows_ = 0;
            return 0;
        }
        // A widened row fits the stride; the row block takes the larger of
        // the two all the same.
        DWORD cbOut = fWiden_ ? std::max(cbStride_, 2 * cbIn_) : std::max(cbStride_, cbIn_);
        if (!in_.Alloc(cbIn_) || !out_.Alloc(cbOut)) return 64;
        return 0;
    }

    // Takes n unpacked bytes; the bytes past the image's last row are
    // dropped.
    short Put(const BYTE *p, DWORD n)
    {
        while (n != 0 && rowsDone_ < nRows_) {
            DWORD take = std::min(n, cbIn_ - fill_);
            std::memcpy(in_.get() + fill_, p, take);
            fill_ += take;
            p += take;
            n -= take;
            if (fill_ == cbIn_) {
                short rc = EmitRow();
                if (rc != 0) return rc;
            }
        }
        return 0;
    }

    // Completes a row that the data left unfinished with zeros; with
    // fZeroRows the rows the data did not reach are written as zeros too.
    short Finish(bool fZeroRows)
    {
        if (fill_ != 0 && rowsDone_ < nRows_) {
            std::memset(in_.get() + fill_, 0, cbIn_ - fill_);
            short rc = EmitRow();
            if (rc != 0) return rc;
        }
        if (!fZeroRows || rowsDone_ >= nRows_) return 0;
        std::memset(out_.get(), 0, cbStride_);
        for (; rowsDone_ < nRows_; rowsDone_++)
            if (StmWrite(out_.get(), 1, cbStride_, bmpState.fpOut) != cbStride_) return 13;
        return 0;
    }

private:
    short EmitRow()
    {
        BYTE *row = out_.get();
        DWORD cb = cbIn_;
        if (fWiden_) {
            // Two output bytes an input byte; pixels that the input row's
            // padding bits make beyond the BMP row's bytes are dropped.
            WidenPictor2Bit(in_.get(), row, cbIn_);
            cb = std::min(2 * cbIn_, bmpState.wRowBytes);
        } else {
            std::memcpy(row, in_.get(), cbIn_);
        }
        if (cb < cbStride_) std::memset(row + cb, 0, cbStride_ - cb);
        fill_ = 0;
        rowsDone_++;
        if (StmWrite(row, 1, cbStride_, bmpState.fpOut) != cbStride_) return 13;
        return 0;
    }

    PCTBLOCK in_, out_;
    DWORD cbIn_ = 0, cbStride_ = 0, nRows_ = 0, fill_ = 0, rowsDone_ = 0;
    bool fWiden_ = false;
};

}  // namespace

DWORD ExpandPictorRuns(const BYTE *lpSrc, DWORD cbSrc, BYTE bMarker, BYTE *lpDst, DWORD cbDst)
{
    DWORD s = 0, d = 0;
    while (s < cbSrc && d < cbDst) {
        BYTE b = lpSrc[s++];
        if (b != bMarker) {
            lpDst[d++] = b;
            continue;
        }
        // A run: count k and value, or 0, a WORD count and the value. A run
        // cut off by the end of the data ends it.
        if (s >= cbSrc) break;
        DWORD count = lpSrc[s++];
        if (count == 0) {
            if (cbSrc - s < 2) break;
            count = GetINTELWORD(lpSrc + s);
            s += 2;
        }
        if (s >= cbSrc) break;
        BYTE value = lpSrc[s++];
        DWORD n = std::min(count, cbDst - d);
        std::memset(lpDst + d, value, n);
        d += n;
    }
    return d;
}

void WidenPictor2Bit(const BYTE *lpSrc, BYTE *lpDst, DWORD n)
{
    for (DWORD i = 0; i < n; i++) {
        BYTE v = lpSrc[i];
        lpDst[2 * i] = static_cast<BYTE>(((v >> 6) << 4) | ((v >> 4) & 3));
        lpDst[2 * i + 1] = static_cast<BYTE>(((v << 2) & 0x30) | (v & 3));
    }
}

short DecodePictorBlocks(WORD nBlocks)
{
    PCTROWWRITER rows;
    short rc = rows.Start();
    if (rc != 0) return rc;
    for (WORD i = 0; i < nBlocks; i++) {
        PCTBLOCKDATA blk;
        PCTBLOCK unpacked;
        if ((rc = ReadPictorBlock(blk, &unpacked)) != 0) return rc;
        ExpandPictorRuns(blk.data.get(), blk.cbData, blk.bMarker, unpacked.get(), blk.wUnpacked);
        // The block stands for its unpacked size, whatever its runs filled.
        if ((rc = rows.Put(unpacked.get(), blk.wUnpacked)) != 0) return rc;
        if ((rc = ReportProgress(pctState.lpOption, &wLastBlockProgress, i, nBlocks)) != 0) return rc;
    }
    // Mode L completes its image with zero bytes.
    return rows.Finish(pctState.bMode == 'L');
}

short DecodePictorPlanar(WORD nBlocks)
{
    BMPSTATE &bs = bmpState;
    FILTEROPTION *lpOption = pctState.lpOption;
    const DWORD cbImage = bs.bmih.biSizeImage;
    const DWORD nRows = static_cast<DWORD>(bs.bmih.biHeight);
    PCTBLOCK planes(cbImage);
    if (planes.get() == nullptr) return 64;

    // The blocks take the first half of the progress range, the rows the
    // second.
    const bool fDisp = lpOption != nullptr && lpOption->Disp != nullptr;
    WORD wEnd = 0;
    if (fDisp) {
        wEnd = lpOption->end;
        lpOption->end = static_cast<WORD>(lpOption->start + static_cast<WORD>(lpOption->end - lpOption->start) / 2);
    }
    short rc;
    DWORD pos = 0;
    for (WORD i = 0; i < nBlocks; i++) {
        if ((rc = ReportProgress(lpOption, &wLastPlanarBlockProgress, i, nBlocks)) != 0) return rc;
        PCTBLOCKDATA blk;
        if ((rc = ReadPictorBlock(blk, nullptr)) != 0) return rc;
        DWORD room = std::min<DWORD>(blk.wUnpacked, cbImage - pos);
        ExpandPictorRuns(blk.data.get(), blk.cbData, blk.bMarker, planes.get() + pos, room);
        pos += room;
    }
    if (fDisp) {
        lpOption->start = lpOption->end;
        lpOption->end = wEnd;
    }
    if (cbImage == 0 || nRows == 0) return 0;

    // Four planes of cbImage / 4 bytes, each plane row a quarter of the
    // stride. Mode F keeps its planes in another order in the pixel value.
    static constexpr int NormalQuarters[4] = {0, 1, 2, 3};
    static constexpr int ModeFQuarters[4] = {1, 2, 0, 3};
    const int *quarter = pctState.bMode == 'F' ? ModeFQuarters : NormalQuarters;
    const DWORD cbPlane = cbImage / 4;
    const DWORD cbPlaneRow = cbPlane / nRows;
    const DWORD cbStride = bs.wStride;
    const DWORD cbQuarter = cbStride / 4;
    PCTBLOCK planar(cbStride), packed(cbStride);
    if (planar.get() == nullptr || packed.get() == nullptr) return 64;
    for (DWORD y = 0; y < nRows; y++) {
        for (int p = 0; p < 4; p++)
            std::memcpy(planar.get() + quarter[p] * cbQuarter, planes.get() + p * cbPlane + y * cbPlaneRow,
                        std::min(cbPlaneRow, cbQuarter));
        PackFourPlanes(static_cast<WORD>(cbStride), packed.get(), planar.get());
        if (StmWrite(packed.get(), 1, cbStride, bs.fpOut) != cbStride) return 13;
        if ((rc = ReportProgress(lpOption, &wLastPlanarRowProgress, y, nRows)) != 0) return rc;
    }
    return 0;
}
