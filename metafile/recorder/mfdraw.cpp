// The recorder's drawing, text and state records: one record per call.
#include <initializer_list>

#include "recorder.h"

namespace {

// Writes WMF records by two routes. Shapes and text look up their function and base size by name,
// write the record head and then the parameters as 16-bit words; lines, moves, pixels and several
// state calls go to a layer writer instead. Those writers use wmfState.fpOut, so the caller's
// stream is swapped in around them. The window and DC calls take no stream, so wmfState.fpOut must
// already be set for them. A failed write ends the call and its code is returned.
WORD W(SHORT v) { return static_cast<WORD>(v); }

// Runs a layer writer (which writes to wmfState.fpOut) on the caller's
// stream.
template <typename F>
SHORT OnStream(STREAM fp, F write)
{
    // Put back whether or not write() failed, so a call on another stream does not redirect later
    // window and DC records.
    STREAM saved = wmfState.fpOut;
    wmfState.fpOut = fp;
    SHORT rc = write();
    wmfState.fpOut = saved;
    return rc;
}

// The record's head from the table, with extra words for a variable part.
SHORT Head(STREAM fp, LPCSTR name, DWORD extra)
{
    WORD function = 0;
    DWORD size = 0;
    MFLookupRecord(name, &function, &size);
    // Sizes count 16-bit words, the head included; extra is 0 for records of fixed length.
    return WMFWriteRecordHead(fp, size + extra, function);
}

SHORT Words(STREAM fp, std::initializer_list<SHORT> words)
{
    for (SHORT w : words) {
        if (SHORT rc = WMFPutWord(fp, W(w))) return rc;
    }
    return 0;
}

SHORT Box(STREAM fp, LPCSTR name, std::initializer_list<SHORT> words)
{
    if (SHORT rc = Head(fp, name, 0)) return rc;
    return Words(fp, words);
}

SHORT Points(STREAM fp, LPCSTR name, WORD count, const MFPOINT *points)
{
    // Each point takes two words, so 5 points add 10 to the table's size, which has to cover the
    // count word.
    if (SHORT rc = Head(fp, name, 2 * static_cast<DWORD>(count))) return rc;
    if (SHORT rc = WMFPutWord(fp, count)) return rc;
    for (WORD i = 0; i < count; i++) {
        if (SHORT rc = Words(fp, {points[i].x, points[i].y})) return rc;
    }
    return 0;
}

// The string and, for an odd count, the pad byte.
SHORT Text(STREAM fp, LPCSTR text, SHORT count)
{
    if (count <= 0) return 0;
    if (SHORT rc = WMFPutBytes(fp, text, static_cast<DWORD>(count))) return rc;
    // Without the pad, the parameters after an odd string would start in the middle of a word.
    if (count & 1) {
        static const BYTE pad = 0xFF;
        return WMFPutBytes(fp, &pad, 1);
    }
    return 0;
}

// The head goes out before the string, so this must match what Text writes: nothing for a count of
// 0 or less, otherwise rounded up, so 5 and 6 bytes both take 3 words.
DWORD TextWords(SHORT count) { return count <= 0 ? 0 : (static_cast<DWORD>(count) + 1) / 2; }

constexpr LONG MAX_POINTS = 32767;

}  // namespace

SHORT MFArc(STREAM fp, SHORT l, SHORT t, SHORT r, SHORT b, SHORT xs, SHORT ys, SHORT xe, SHORT ye)
{
    // WMF stores these parameters last to first, so the end point leads and left closes the
    // record.
    return Box(fp, "Arc", {ye, xe, ys, xs, b, r, t, l});
}

SHORT MFChord(STREAM fp, SHORT l, SHORT t, SHORT r, SHORT b, SHORT xs, SHORT ys, SHORT xe, SHORT ye)
{
    return Box(fp, "Chord", {ye, xe, ys, xs, b, r, t, l});
}

SHORT MFPie(STREAM fp, SHORT l, SHORT t, SHORT r, SHORT b, SHORT xs, SHORT ys, SHORT xe, SHORT ye)
{
    return Box(fp, "Pie", {ye, xe, ys, xs, b, r, t, l});
}

SHORT MFEllipse(STREAM fp, SHORT l, SHORT t, SHORT r, SHORT b) { return Box(fp, "Ellipse", {b, r, t, l}); }
SHORT MFRectangle(STREAM fp, SHORT l, SHORT t, SHORT r, SHORT b) { return Box(fp, "Rectangle", {b, r, t, l}); }

SHORT MFRoundRect(STREAM fp, SHORT l, SHORT t, SHORT r, SHORT b, SHORT width, SHORT height)
{
    return Box(fp, "RoundRect", {height, width, b, r, t, l});
}

SHORT MFLineTo(STREAM fp, SHORT x, SHORT y) { return OnStream(fp, [&] { return WMFLineTo(x, y); }); }
SHORT MFMoveTo(STREAM fp, SHORT x, SHORT y) { return OnStream(fp, [&] { return WMFMoveTo(x, y); }); }

SHORT MFPolyline(STREAM fp, LONG count, const MFPOINT *points)
{
    // An empty line still leaves a record, with a count of 0; points is not read then.
    if (count <= 0) return Points(fp, "Polyline", 0, points);
    // A record holds at most 32767 points; the next piece starts where the
    // last one ended, so the line stays joined.
    LONG done = 0;
    for (;;) {
        LONG n = count - done > MAX_POINTS ? MAX_POINTS : count - done;
        if (SHORT rc = Points(fp, "Polyline", static_cast<WORD>(n), points + done)) return rc;
        done += n;
        if (done >= count) return 0;
        // Steps back so the next piece repeats the last point: 40000 points go out as indexes 0 to
        // 32766, then 32766 to 39999, a second record of 7234.
        done--;
    }
}

SHORT MFPolygon(STREAM fp, LONG count, const MFPOINT *points)
{
    if (count > MAX_POINTS) return 350;
    return Points(fp, "Polygon", static_cast<WORD>(count < 0 ? 0 : count), points);
}

SHORT MFSetPixel(STREAM fp, SHORT x, SHORT y, COLORREF c) { return OnStream(fp, [&] { return WMFSetPixel(x, y, c); }); }
SHORT MFSetBkColor(STREAM fp, COLORREF c) { return OnStream(fp, [&] { return WMFSetBkColor(c); }); }
SHORT MFSetTextColor(STREAM fp, COLORREF c) { return OnStream(fp, [&] { return WMFSetTextColor(c); }); }
SHORT MFSetBkMode(STREAM fp, SHORT mode) { return OnStream(fp, [&] { return WMFSetBkMode(mode); }); }
SHORT MFSetROP2(STREAM fp, SHORT mode) { return OnStream(fp, [&] { return WMFSetROP2(mode); }); }
SHORT MFSetViewportOrg(STREAM fp, SHORT x, SHORT y) { return OnStream(fp, [&] { return WMFSetViewportOrg(x, y); }); }

SHORT MFSetTextAlign(STREAM fp, WORD flags) { return Box(fp, "SetTextAlign", {static_cast<SHORT>(flags)}); }

SHORT MFSetWindowOrg(SHORT x, SHORT y) { return WMFSetWindowOrg(x, y); }
SHORT MFSetWindowExt(SHORT x, SHORT y) { return WMFSetWindowExt(x, y); }
SHORT MFSaveDC(void) { return WMFSaveDC(); }
SHORT MFRestoreDC(SHORT index) { return WMFRestoreDC(index); }

SHORT MFTextOut(STREAM fp, SHORT count, LPCSTR text, SHORT x, SHORT y)
{
    // An empty string writes no record here, whereas MFDrawText and MFExtTextOut still write
    // theirs with a count of 0.
    if (count <= 0) return 0;
    if (SHORT rc = Head(fp, "TextOut", TextWords(count))) return rc;
    if (SHORT rc = WMFPutWord(fp, W(count))) return rc;
    if (SHORT rc = Text(fp, text, count)) return rc;
    return Words(fp, {y, x});
}

SHORT MFDrawText(STREAM fp, LPCSTR text, SHORT count, SHORT l, SHORT t, SHORT r, SHORT b, WORD format)
{
    if (SHORT rc = Head(fp, "DrawText", TextWords(count))) return rc;
    if (SHORT rc = Words(fp, {static_cast<SHORT>(format), count < 0 ? SHORT{0} : count, l, t, r, b})) return rc;
    return Text(fp, text, count);
}

SHORT MFExtTextOut(STREAM fp, SHORT x, SHORT y, WORD options, SHORT l, SHORT t, SHORT r, SHORT b, LPCSTR text,
                   SHORT count, const SHORT *spacing)
{
    if (SHORT rc = Head(fp, "ExtTextOut", TextWords(count))) return rc;
    if (SHORT rc = Words(fp, {y, x, count < 0 ? SHORT{0} : count, static_cast<SHORT>(options), l, t, r, b}))
        return rc;
    if (SHORT rc = Text(fp, text, count)) return rc;
    // One spacing word follows the string even when spacing is null, so the record's size does not
    // depend on it.
    return Words(fp, {spacing != nullptr ? spacing[0] : SHORT{0}});
}
