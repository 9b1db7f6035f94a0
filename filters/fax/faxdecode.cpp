// The decoders of the fax filter, on the row decoder of the CCITT core.
//
// Group 3 pages: after the header and a run of leading fill bytes, the bit
// order is told from the first lines, then every EOL ends a line. Records
// files: a 256-byte header, then records of a ' ' tag, a little-endian WORD
// length and one line's codes, most significant bit first.
//
// The lines go out top-down behind a provisional header, as they are
// decoded; at the end the header gets the real height and the rows are
// turned over in place, so the BMP is bottom-up. No temporary file is needed.
#include <algorithm>
#include <cstring>

#include "fax.h"

namespace {

constexpr DWORD FAX_WINDOW = 1u << 18;    // the input read at a time
constexpr DWORD FAX_LINEBOUND = 1u << 16; // held before each line (a line takes some 3 KB)
constexpr DWORD FAX_TAIL = 3;             // the last three bytes of a page go undecoded
constexpr DWORD FAX_PROBELINES = 8;
constexpr DWORD FAX_PROBEBYTES = 1u << 16;
constexpr DWORD FAX_RECORDS = 256;        // offset of the first record

// ---------------------------------------------------------------- input

struct FAXINPUT {
    BYTE *lpBuf;
    DWORD dwStart, dwFill;
    DWORD dwLeft;  // bytes of the coding not yet read
};

short OpenFaxInput(FAXINPUT &in, SupBlock &block, DWORD dwOffset, DWORD cbData)
{
    in.lpBuf = block.get();
    if (in.lpBuf == nullptr) return 64;
    in.dwStart = in.dwFill = 0;
    in.dwLeft = cbData;
    if (StmSeek(bmpState.fpIn, static_cast<long>(dwOffset), 0) != 0) return 7;
    return 0;
}

// Makes the window hold cbWant bytes, or the rest of the coding.
void FillFaxInput(FAXINPUT &in, DWORD cbWant)
{
    DWORD held = in.dwFill - in.dwStart;
    if (held >= cbWant || in.dwLeft == 0) return;
    std::memmove(in.lpBuf, in.lpBuf + in.dwStart, held);
    in.dwStart = 0;
    in.dwFill = held;
    DWORD k = std::min(in.dwLeft, FAX_WINDOW - held);
    DWORD got = static_cast<DWORD>(HugeStreamRead(in.lpBuf + held, 1, k, bmpState.fpIn));
    in.dwFill += got;
    in.dwLeft = got == k ? in.dwLeft - got : 0;
}

// ---------------------------------------------------------------- output

constexpr DWORD FAX_PROVISIONAL = 1000;  // the height written before the lines are known
constexpr DWORD FAX_TURNROWS = 2048;     // rows turned over at a time from each end

// The headers of the 1-bit BMP of the page at the start of the output: 350
// for a height a BMP cannot hold, 11 or nFailure when they cannot be written.
short WriteFaxBmpHeader(DWORD dwLines, short nFailure)
{
    BMPSTATE &bs = bmpState;
    if (dwLines > 0x7FFFFFFF) return 350;
    BITMAPINFOHEADER &bi = bs.bmih;
    bs.bmfh.bfType = 0x4D42;
    bi.biSize = 40;
    bi.biWidth = FAX_WIDTH;
    bi.biHeight = static_cast<LONG>(dwLines);
    bi.biPlanes = 1;
    bi.biBitCount = 1;
    bs.wPaletteSize = 2;
    if (!SetBMPSizes()) return 350;
    bs.rgbPalette[0] = RGBQUAD{0, 0, 0, 0};
    bs.rgbPalette[1] = RGBQUAD{255, 255, 255, 0};
    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE + 8];
    PutRGBQuads(bs.rgbPalette, PutBMPInfoHeader(&bi, PutBMPFileHeader(&bs.bmfh, buf)), 2);
    if (StmSeek(bs.fpOut, 0, 0) != 0) return 11;
    if (StmWrite(buf, sizeof buf, 1, bs.fpOut) != 1) return nFailure;
    return 0;
}

// The next line, after the ones before it.
short PutFaxLine(const BYTE *lpLine)
{
    return StmWrite(lpLine, FAX_STRIDE, 1, bmpState.fpOut) == 1 ? 0 : 13;
}

void ReverseRows(BYTE *lpRows, DWORD n)
{
    BYTE t[FAX_STRIDE];
    for (DWORD i = 0, j = n - 1; i < j; i++, j--) {
        std::memcpy(t, lpRows + i * FAX_STRIDE, FAX_STRIDE);
        std::memcpy(lpRows + i * FAX_STRIDE, lpRows + j * FAX_STRIDE, FAX_STRIDE);
        std::memcpy(lpRows + j * FAX_STRIDE, t, FAX_STRIDE);
    }
}

short ReadRowsAt(BYTE *lpRows, DWORD dwRow, DWORD n)
{
    long pos = static_cast<long>(bmpState.bmfh.bfOffBits + static_cast<uint64_t>(dwRow) * FAX_STRIDE);
    if (StmSeek(bmpState.fpOut, pos, 0) != 0) return 21;
    DWORD cb = n * FAX_STRIDE;
    return HugeStreamRead(lpRows, 1, cb, bmpState.fpOut) == cb ? 0 : 21;
}

short WriteRowsAt(const BYTE *lpRows, DWORD dwRow, DWORD n)
{
    long pos = static_cast<long>(bmpState.bmfh.bfOffBits + static_cast<uint64_t>(dwRow) * FAX_STRIDE);
    if (StmSeek(bmpState.fpOut, pos, 0) != 0) return 21;
    DWORD cb = n * FAX_STRIDE;
    return HugeStreamWrite(lpRows, 1, cb, bmpState.fpOut) == cb ? 0 : 21;
}

// The end of a page of dwLines lines written top-down: 350 for a page
// without lines; the header with the real height; the rows turned over,
// blocks from both ends exchanged, then the middle (21 when that fails).
short FinishFaxBMP(DWORD dwLines)
{
    if (dwLines == 0) return 350;
    short rc = WriteFaxBmpHeader(dwLines, 13);
    if (rc != 0) return rc;
    SupBlock top(FAX_TURNROWS * FAX_STRIDE), bottom(FAX_TURNROWS * FAX_STRIDE);
    if (top.get() == nullptr || bottom.get() == nullptr) return 64;
    DWORD lo = 0, hi = dwLines;  // rows [lo, hi) are still to turn
    while (hi - lo >= 2 * FAX_TURNROWS) {
        if ((rc = ReadRowsAt(top.get(), lo, FAX_TURNROWS)) != 0) return rc;
        if ((rc = ReadRowsAt(bottom.get(), hi - FAX_TURNROWS, FAX_TURNROWS)) != 0) return rc;
        ReverseRows(top.get(), FAX_TURNROWS);
        ReverseRows(bottom.get(), FAX_TURNROWS);
        if ((rc = WriteRowsAt(bottom.get(), lo, FAX_TURNROWS)) != 0) return rc;
        if ((rc = WriteRowsAt(top.get(), hi - FAX_TURNROWS, FAX_TURNROWS)) != 0) return rc;
        lo += FAX_TURNROWS;
        hi -= FAX_TURNROWS;
    }
    // The middle: at most 2 x FAX_TURNROWS rows, in the two blocks.
    DWORD n = hi - lo;
    if (n > 1) {
        DWORD first = std::min(n, FAX_TURNROWS), second = n - first;
        if ((rc = ReadRowsAt(top.get(), lo, first)) != 0) return rc;
        if (second > 0 && (rc = ReadRowsAt(bottom.get(), lo + first, second)) != 0) return rc;
        ReverseRows(top.get(), first);
        if (second > 0) ReverseRows(bottom.get(), second);
        if (second > 0 && (rc = WriteRowsAt(bottom.get(), lo, second)) != 0) return rc;
        if ((rc = WriteRowsAt(top.get(), lo + second, first)) != 0) return rc;
    }
    return 0;
}

// ---------------------------------------------------------------- Group 3 pages

// How well the first lines decode in a bit order: the number of lines that
// meet no unknown code and add up to the width most such lines have.
DWORD ScoreFillOrder(const BYTE *lpData, DWORD cb, BYTE bFillOrder)
{
    CCITTSTATE s{lpData, cb, 0, bFillOrder, 0, 0, 0, 0};
    BYTE line[FAX_STRIDE];
    DWORD sums[FAX_PROBELINES];
    DWORD n = 0;
    for (DWORD r = 0; r < FAX_PROBELINES; r++) {
        if (DecodeMHRow(&s, line, FAX_WIDTH, FAX_STRIDE) != CCITT_ROW_EOL) break;
        if (s.dwSkipped == 0 && s.dwSum != 0) sums[n++] = s.dwSum;
    }
    DWORD best = 0;
    for (DWORD i = 0; i < n; i++) best = std::max<DWORD>(best, static_cast<DWORD>(std::count(sums, sums + n, sums[i])));
    return best;
}

// The page's bit order: least significant first unless the lines read most
// significant first decode better.
BYTE FaxFillOrder(DWORD dwStart, DWORD cbData, short &rc)
{
    SupBlock probe(FAX_PROBEBYTES);
    rc = 0;
    if (probe.get() == nullptr) {
        rc = 64;
        return 2;
    }
    DWORD cb = std::min(cbData, FAX_PROBEBYTES);
    if (StmSeek(bmpState.fpIn, static_cast<long>(dwStart), 0) != 0) {
        rc = 7;
        return 2;
    }
    cb = static_cast<DWORD>(HugeStreamRead(probe.get(), 1, cb, bmpState.fpIn));
    return ScoreFillOrder(probe.get(), cb, 1) > ScoreFillOrder(probe.get(), cb, 2) ? 1 : 2;
}

// Leading fill: 15 or more bytes of 0x00 or 0xFF are skipped with the byte
// after them; fewer are kept.
short SkipLeadingFill(DWORD &dwStart)
{
    STREAM fp = bmpState.fpIn;
    if (StmSeek(fp, static_cast<long>(dwStart), 0) != 0) return 7;
    DWORD n = 0;
    int c;
    while ((c = StmGetc(fp)) == 0x00 || c == 0xFF) n++;
    if (n >= 15) dwStart += n + (c >= 0 ? 1 : 0);
    return 0;
}

// Decodes the page and writes its lines top-down, with progress.
short DecodeG3Lines(DWORD dwStart, DWORD cbData, BYTE bFillOrder, DWORD &dwLines)
{
    SupBlock block(FAX_WINDOW);
    FAXINPUT in;
    short rc = OpenFaxInput(in, block, dwStart, cbData);
    if (rc != 0) return rc;
    CCITTSTATE s{};
    s.bFillOrder = bFillOrder;
    BYTE line[FAX_STRIDE];
    dwLines = 0;
    for (;;) {
        FillFaxInput(in, FAX_LINEBOUND);
        s.lpData = in.lpBuf + in.dwStart;
        s.cbData = in.dwFill - in.dwStart;
        if (s.dwBit >= s.cbData * 8) break;  // the coding ends: bits after the last EOL make no line
        CCITTROWEND end = DecodeMHRow(&s, line, FAX_WIDTH, FAX_STRIDE);
        in.dwStart += s.dwBit >> 3;
        s.dwBit &= 7;
        if (end != CCITT_ROW_EOL) continue;  // a line longer than the window is dropped; at the end the loop ends
        rc = PutFaxLine(line);
        if (rc != 0) return rc;
        dwLines++;
        short answer = ReportProgress(faxState.lpOption, &faxState.wLastProgress, dwLines, FAX_PROVISIONAL);
        if (answer != 0) return answer;
    }
    return 0;
}

}  // namespace

short DecodeFaxFile(void)
{
    FAXSTATE &f = faxState;
    DWORD start = f.dwHeaderSkip;
    if (start < f.dwFileSize) {
        short rc = SkipLeadingFill(start);
        if (rc != 0) return rc;
    }
    DWORD end = f.dwFileSize > FAX_TAIL ? f.dwFileSize - FAX_TAIL : 0;
    DWORD cbData = start < end ? end - start : 0;
    short rc = 0;
    BYTE order = FaxFillOrder(start, cbData, rc);
    if (rc != 0) return rc;
    rc = WriteFaxBmpHeader(FAX_PROVISIONAL, 13);
    if (rc != 0) return rc;
    DWORD lines = 0;
    rc = DecodeG3Lines(start, cbData, order, lines);
    f.dwLines = lines;
    if (rc != 0) return rc;
    return FinishFaxBMP(lines);
}

// ---------------------------------------------------------------- records

namespace {

// One record's line: its codes most significant bit first, the line ending
// with the record or at an EOL, a pending black make-up run then cleared.
void DecodeFaxRecordLine(const BYTE *lpRecord, BYTE *lpLine, DWORD cbRecord, DWORD cbLine)
{
    CCITTSTATE s{lpRecord, cbRecord, 0, 1, CCITT_CLEARPENDING, 0, 0, 0};
    DecodeMHRow(&s, lpLine, cbLine * 8, cbLine);
}

// Decodes the records and writes their lines top-down: 36 for a tag that
// is not ' '; a record cut short ends the page.
short DecodeRecordLines(DWORD &dwLines)
{
    STREAM fp = bmpState.fpIn;
    dwLines = 0;
    if (StmSeek(fp, static_cast<long>(FAX_RECORDS), 0) != 0) return 7;
    SupBlock record(65536);
    if (record.get() == nullptr) return 64;
    BYTE line[FAX_STRIDE];
    for (;;) {
        BYTE head[3];
        size_t got = StmRead(head, 1, 3, fp);
        if (got == 0) break;
        if (head[0] != ' ') return 36;
        if (got < 3) break;
        DWORD len = GetINTELWORD(head + 1);
        if (StmRead(record.get(), 1, len, fp) != len) break;
        DecodeFaxRecordLine(record.get(), line, len, FAX_STRIDE);
        short rc = PutFaxLine(line);
        if (rc != 0) return rc;
        dwLines++;
    }
    return 0;
}

}  // namespace

short DecodeFaxRecords(void)
{
    short rc = WriteFaxBmpHeader(FAX_PROVISIONAL, 13);
    if (rc != 0) return rc;
    DWORD lines = 0;
    rc = DecodeRecordLines(lines);
    faxState.dwLines = lines;
    if (rc != 0) return rc;
    return FinishFaxBMP(lines);
}
