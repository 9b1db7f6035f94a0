// The coded data of a StoryBoard picture, read to the end of the file.
//
// Items of the planar modes and mode 10: a control byte whose low 7 bits
// are a count; bit 7 set repeats the next byte, clear copies the bytes
// that follow (in mode 10 a copy count of 127 is followed by a 16-bit
// count). A repeat of count 0 still has its byte. Data that end between
// items leave the rest of the picture zero; data that end inside an item
// are a read failure (8).
//
// Planar modes fill each plane ((width / 8) x height bytes) column by
// column, top row down, the planes one after the other; items run across
// column bottoms and plane ends. The planes are then merged into 4-bit
// rows, pixel bit k from plane k, written bottom row first. Mode 10 fills
// width x height bytes row after row and ignores the data past them; mode
// 11 builds 480 rows of exactly 640 bytes, with copies from the row above
// (zero above the first row).
#include <cstdint>
#include <cstring>

#include "stor.h"

namespace {

// Progress as a percentage (modes 10 and 11), through Disp when it changes.
short ReportStoryPercent(DWORD done, DWORD total)
{
    FILTEROPTION *lpOption = storyState.lpOption;
    if (lpOption == nullptr || lpOption->Disp == nullptr || total == 0) return 0;
    auto value = static_cast<WORD>(static_cast<uint64_t>(done) * 100 / total);
    if (value == wStoryLastProgress) return 0;
    wStoryLastProgress = value;
    return lpOption->Disp(static_cast<short>(value));
}

// A 16-bit little-endian count, or -1 at the end of the data.
long GetStoryWord()
{
    int lo = StmGetc(bmpState.fpIn);
    int hi = lo < 0 ? -1 : StmGetc(bmpState.fpIn);
    return hi < 0 ? -1 : lo | hi << 8;
}

// Writes BMP row y (0 the top row) of the picture.
short WriteStoryRow(const BYTE *lpRow, DWORD y)
{
    BMPSTATE &bs = bmpState;
    long at = static_cast<long>(bs.bmfh.bfOffBits) +
              static_cast<long>(storyState.wHeight - 1 - y) * static_cast<long>(bs.wStride);
    if (StmSeek(bs.fpOut, at, 0) != 0) return 13;
    return StmWrite(lpRow, bs.wStride, 1, bs.fpOut) == 1 ? 0 : 13;
}

}  // namespace

short DecodeStoryPlanes(void)
{
    STORYSTATE &s = storyState;
    BMPSTATE &bs = bmpState;
    STREAM fp = bs.fpIn;
    DWORD cols = s.wWidth / 8u, height = s.wHeight;
    DWORD plane = cols * height, total = plane * s.wPlanes;
    SupBlock image(total), row(bs.wStride);
    if (image.get() == nullptr || row.get() == nullptr) return 64;
    BYTE *img = image.get();
    auto place = [&](DWORD t, BYTE v) {
        DWORD p = t / plane, i = t % plane;
        img[p * plane + (i % height) * cols + i / height] = v;
    };
    DWORD t = 0;
    while (t < total) {
        int c = StmGetc(fp);
        if (c < 0) break;
        DWORD n = static_cast<DWORD>(c & 0x7F);
        if (n > total - t) n = total - t;
        if (c & 0x80) {
            int v = StmGetc(fp);
            if (v < 0) return 8;
            for (DWORD k = 0; k < n; k++) place(t++, static_cast<BYTE>(v));
        } else {
            for (DWORD k = 0; k < n; k++) {
                int v = StmGetc(fp);
                if (v < 0) return 8;
                place(t++, static_cast<BYTE>(v));
            }
        }
        short rc = ReportProgress(s.lpOption, &wStoryLastProgress, t, 2 * total);
        if (rc != 0) return rc;
    }
    // Bottom row first, in file order.
    if (StmSeek(bs.fpOut, static_cast<long>(bs.bmfh.bfOffBits), 0) != 0) return 13;
    for (DWORD n = 0; n < height; n++) {
        DWORD y = height - 1 - n;
        BYTE *out = row.get();
        std::memset(out, 0, bs.wStride);
        for (DWORD c = 0; c < cols; c++) {
            for (DWORD j = 0; j < 8; j++) {
                BYTE v = 0;
                for (DWORD p = 0; p < s.wPlanes; p++)
                    if (img[p * plane + y * cols + c] & (0x80 >> j)) v |= static_cast<BYTE>(1 << p);
                out[4 * c + j / 2] |= static_cast<BYTE>(j % 2 == 0 ? v << 4 : v);
            }
        }
        if (StmWrite(out, bs.wStride, 1, bs.fpOut) != 1) return 13;
        short rc = ReportProgress(s.lpOption, &wStoryLastProgress, total + (n + 1) * cols * s.wPlanes, 2 * total);
        if (rc != 0) return rc;
    }
    return 0;
}

short DecodeStoryMode10(void)
{
    STORYSTATE &s = storyState;
    BMPSTATE &bs = bmpState;
    STREAM fp = bs.fpIn;
    long start = StmTell(fp);
    if (start < 0 || StmSeek(fp, 0, 2) != 0) return 7;
    long end = StmTell(fp);
    if (end < 0 || StmSeek(fp, start, 0) != 0) return 7;
    DWORD size = end > start ? static_cast<DWORD>(end - start) : 0;
    SupBlock row(bs.wStride);
    if (row.get() == nullptr) return 64;
    BYTE *out = row.get();
    DWORD width = s.wWidth, height = s.wHeight, x = 0, y = 0, consumed = 0;
    short rc = 0;
    auto place = [&](BYTE v) {
        out[x++] = v;
        if (x == width) {
            rc = WriteStoryRow(out, y++);
            x = 0;
        }
    };
    std::memset(out, 0, bs.wStride);
    while (y < height && rc == 0) {
        int c = StmGetc(fp);
        if (c < 0) break;
        consumed++;
        DWORD n = static_cast<DWORD>(c & 0x7F);
        if (c & 0x80) {
            int v = StmGetc(fp);
            if (v < 0) return 8;
            consumed++;
            for (DWORD k = 0; k < n && y < height && rc == 0; k++) place(static_cast<BYTE>(v));
        } else {
            if (n == 127) {
                long w = GetStoryWord();
                if (w < 0) return 8;
                consumed += 2;
                n = static_cast<DWORD>(w);
            }
            for (DWORD k = 0; k < n && y < height && rc == 0; k++) {
                int v = StmGetc(fp);
                if (v < 0) return 8;
                consumed++;
                place(static_cast<BYTE>(v));
            }
        }
        if (rc == 0) rc = ReportStoryPercent(consumed, size);
    }
    if (rc != 0) return rc;
    // The data ended early: the rest of the picture is zero.
    while (y < height) {
        std::memset(out + x, 0, bs.wStride - x);
        x = 0;
        if ((rc = WriteStoryRow(out, y++)) != 0) return rc;
    }
    return 0;
}

short DecodeStoryMode11(void)
{
    STREAM fp = bmpState.fpIn;
    BYTE prev[STORY_MODE11_WIDTH] = {}, row[STORY_MODE11_WIDTH];
    for (DWORD y = 0; y < STORY_MODE11_HEIGHT; y++) {
        short rc = ReportStoryPercent(y + 1, STORY_MODE11_HEIGHT);
        if (rc != 0) return rc;
        DWORD x = 0;
        while (x < STORY_MODE11_WIDTH) {
            int c = StmGetc(fp);
            if (c < 0) return 8;
            long n;
            int v = -1;
            bool copyAbove = false, repeat = false;
            if (c == 0xFF) {
                n = GetStoryWord();
                repeat = true;
            } else if (c == 0xFE) {
                n = StmGetc(fp);
                copyAbove = true;
            } else if (c == 0xFD) {
                n = GetStoryWord();
                copyAbove = true;
            } else if (c >= 0x80) {
                n = c & 0x7F;
                repeat = true;
            } else if (c == 127) {
                n = GetStoryWord();
            } else {
                n = c;
            }
            if (n < 0) return 8;
            if (repeat && (v = StmGetc(fp)) < 0) return 8;
            if (x + static_cast<DWORD>(n) > STORY_MODE11_WIDTH) return 36;
            for (long k = 0; k < n; k++, x++) {
                if (repeat) {
                    row[x] = static_cast<BYTE>(v);
                } else if (copyAbove) {
                    row[x] = prev[x];
                } else {
                    int b = StmGetc(fp);
                    if (b < 0) return 8;
                    row[x] = static_cast<BYTE>(b);
                }
            }
        }
        if ((rc = WriteStoryRow(row, y)) != 0) return rc;
        std::memcpy(prev, row, sizeof prev);
    }
    return 0;
}
