// WriteMetafile: the node count for progress, the walk that dispatches each
// node to its renderer and gathers the picture extents, and the start and
// the end of the placeable metafile.
#include <cstring>
#include <initializer_list>

#include "gen2.h"

// Writes a list of nodes as a metafile in one forward pass, then seeks back to fill in what only
// the finished walk can tell. WriteMetafile resets the depths and flags, BeginMetafile puts out
// headers and window records with provisional contents, RenderObjectList draws the nodes and grows
// the extents, and EndMetafile patches box, size, object count, window and largest record. The
// steps share g2State and wmfState, so conversions cannot overlap, and the front end's option
// pointer and y direction must be set before the start.
G2WRITERSTATE g2State;

namespace {

constexpr DWORD kPlaceableKey = 0x9AC6CDD7;
constexpr DWORD kPlaceableSize = 22;

#ifdef QVX_GEN2_HPGL
constexpr WORD kDefaultInch = 1440;
#else
constexpr WORD kDefaultInch = 72;
#endif

WORD Inch(void)
{
    FILTEROPTION *opt = g2State.lpOption;
    WORD dpi = opt != nullptr ? WORD{opt->dpi} : WORD{0};  // a copy: the record is packed
    return dpi != 0 ? dpi : kDefaultInch;
}

// XORs the ten words in bytes 0 to 19. The sum itself belongs at byte 20, so the other fields must
// be stored before the call.
WORD Checksum(const BYTE *header)
{
    WORD sum = 0;
    for (int i = 0; i < 10; i++) sum ^= GetINTELWORD(header + 2 * i);
    return sum;
}

// Positions count from the start of the stream, so the fixed offsets used by EndMetafile hold only
// if the metafile begins at position 0.
SHORT SeekTo(DWORD pos) { return StmSeek(wmfState.fpOut, static_cast<long>(pos), 0) == 0 ? 0 : 11; }

SHORT Min16(SHORT a, SHORT b) { return a < b ? a : b; }
SHORT Max16(SHORT a, SHORT b) { return a > b ? a : b; }

// The placeable box from the extents as they stand. The HP-GL form orders
// the corners; the plain form writes the box as the extents give it.
void PlaceableBox(SHORT box[4])
{
    const G2WRITERSTATE &ws = g2State;
#ifdef QVX_GEN2_HPGL
    box[0] = Min16(ws.minX, ws.maxX);
    box[1] = Min16(ws.minY, ws.maxY);
    box[2] = Max16(ws.minX, ws.maxX);
    box[3] = Max16(ws.minY, ws.maxY);
#else
    box[0] = ws.minX;
    box[1] = ws.minY;
    box[2] = ws.maxX;
    box[3] = ws.maxY;
#endif
}

// Grows the box by w on each side before merging: left 10 and right 50 with w 3 give 7 and 53.
void WidenExtents(const G2RECT &r, SHORT w)
{
    G2WRITERSTATE &ws = g2State;
    SHORT l = static_cast<SHORT>(r.left - w), t = static_cast<SHORT>(r.top - w);
    SHORT rr = static_cast<SHORT>(r.right + w), b = static_cast<SHORT>(r.bottom + w);
    // The first box replaces the extents instead of joining them, so values preset through
    // SetMetafileExtents survive only when no node widens them.
    if (!ws.fExtents) {
        ws.minX = l;
        ws.minY = t;
        ws.maxX = rr;
        ws.maxY = b;
        ws.fExtents = 1;
        return;
    }
    ws.minX = Min16(ws.minX, l);
    ws.minY = Min16(ws.minY, t);
    ws.maxX = Max16(ws.maxX, rr);
    ws.maxY = Max16(ws.maxY, b);
}

// The default LOGFONT of slots 2 and 5; the face is empty for every
// conversion (it does not repeat the last label of the previous one).
LOGFONT DefaultLogFont()
{
    LOGFONT lf{};
    lf.lfWeight = 350;
    lf.lfCharSet = 255;
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = 0x30;
    return lf;
}

// Maps the node counter onto start..end and calls Disp only when the value changes. With start 10,
// end 60 and 200 nodes, counter 50 gives 10 + 50 * 50 / 200 = 22. A nonzero result from Disp
// becomes the walk's error code and stops it.
SHORT ReportNode(void)
{
    G2WRITERSTATE &ws = g2State;
    FILTEROPTION *opt = ws.lpOption;
    // The zero test also guards the division below.
    if (opt == nullptr || opt->Disp == nullptr || ws.nTotal == 0) return 0;
    DWORD range = static_cast<WORD>(opt->end - opt->start);
    // The product is formed in 64 bits because a large counter times the range can exceed 32.
    WORD value = static_cast<WORD>(opt->start + static_cast<WORD>(static_cast<uint64_t>(ws.nCounter) * range / ws.nTotal));
    ws.nCounter++;
    if (value == ws.wLastProgress) return 0;
    ws.wLastProgress = value;
    return opt->Disp(static_cast<short>(value));
}

}  // namespace

// Leaves fExtents alone, so these values don't count as a node's box.
void SetMetafileExtents(SHORT left, SHORT top, SHORT right, SHORT bottom)
{
    g2State.minX = left;
    g2State.minY = top;
    g2State.maxX = right;
    g2State.maxY = bottom;
}

SHORT WriteMetafile(STREAM fp, DRAWOBJECT *list)
{
    G2WRITERSTATE &ws = g2State;
    wmfState.fpOut = fp;
    wmfState.dwMaxRecord = 0;
    ws.nPathDepth = -1;
    ws.nCompositeDepth = -1;
    // Only the flag is cleared; the preset extents stay for a list that widens nothing.
    ws.fExtents = 0;
    ws.fPending = 0;
    ws.lpPending = nullptr;
#ifndef QVX_GEN2_HPGL
    // The plain form always asks for the placeable header, as BeginMetafile tests bit 0; the HP-GL
    // form leaves the choice to the front end.
    if (ws.lpOption != nullptr) ws.lpOption->dwOption = 1;
#endif
    SHORT rc = BeginMetafile(1, 0);
    if (rc == 0) {
        ws.nTotal = 0;
        ws.nCounter = 0;
        if (ws.lpOption != nullptr && ws.lpOption->Disp != nullptr) CountObjects(list);
        rc = RenderObjectList(list);
    }
    if (rc == 0 && fp != nullptr) rc = EndMetafile(1);
    if (rc == 0 && ws.lpOption != nullptr && ws.lpOption->Disp != nullptr) ws.lpOption->Disp(static_cast<short>(ws.lpOption->end));
    return rc;
}

// Recursive walk: a container's renderer runs first, then its children, then its stack entry is
// dropped. An error leaves the depths as they are, and the next WriteMetafile resets them to -1.
SHORT RenderObjectList(DRAWOBJECT *list)
{
    G2WRITERSTATE &ws = g2State;
    SHORT rc = 0;
    for (DRAWOBJECT *node = list; node != nullptr && rc == 0; node = node->lpNext) {
        if ((rc = ReportNode()) != 0) break;
        BYTE kind = node->bKind;
        DRAWRENDERPROC render = kind < DRAW_KINDS ? DrawObjectKinds[kind].lpfnRender : RenderNothing;
        if ((rc = render(node)) != 0) break;

        // Read after rendering, so a container that has just pushed itself is no longer at top
        // level; the outermost one adds its box below, without pen width.
        bool top = ws.nCompositeDepth == -1 && ws.nPathDepth == -1;
#ifdef QVX_GEN2_HPGL
        bool counts = true;
#else
        bool counts = node->bKind < 30;
#endif
        if (top && counts) WidenExtents(node->rcBox, node->nPenWidth);

        // Read again because a renderer may turn the node into another kind in place.
        kind = node->bKind;
        if (kind == DK_OPEN_PATH || kind == DK_CLOSED_PATH) {
            if (ws.nPathDepth == 0 && ws.nCompositeDepth == -1) WidenExtents(node->rcBox, 0);
            if ((rc = RenderObjectList(node->lpChild)) != 0) break;
            // The flush must come before the depth is lowered, since the test looks at the path
            // still on top of the stack.
            if (ws.fPending && ws.nPathDepth >= 0 && ws.paths[ws.nPathDepth].node->bKind == DK_CLOSED_PATH) {
                rc = FlushClosedPath(ws.lpPending);
                ws.fPending = 0;
                ws.lpPending = nullptr;
                if (rc != 0) break;
            }
            if (ws.nPathDepth != -1) ws.nPathDepth--;
        } else if (kind == DK_CLIP_PATH || kind == DK_TILED_PATH) {
            // Their children are not walked; the scale they pushed ends here.
            if (ws.nPathDepth != -1) ws.nPathDepth--;
        } else if (kind == DK_COMPOSITE) {
            if (ws.nCompositeDepth == 0 && ws.nPathDepth == -1) WidenExtents(node->rcBox, 0);
            if ((rc = RenderObjectList(node->lpChild)) != 0) break;
            if (ws.nCompositeDepth != -1) ws.nCompositeDepth--;
        }
    }
    return rc;
}

// Box and checksum are provisional here, because the extents are not final until the walk ends;
// EndMetafile overwrites both.
SHORT WritePlaceableHeader(STREAM fp)
{
    SHORT box[4];
    PlaceableBox(box);
    BYTE b[kPlaceableSize];
    SetINTELDWORD(b + 0, kPlaceableKey);
    SetINTELWORD(b + 4, 0);
#ifdef QVX_GEN2_HPGL
    SetINTELWORD(b + 6, static_cast<WORD>(box[0]));
    SetINTELWORD(b + 8, static_cast<WORD>(box[1]));
    SetINTELWORD(b + 10, static_cast<WORD>(box[2]));
    SetINTELWORD(b + 12, static_cast<WORD>(box[3]));
#else
    SHORT w = static_cast<SHORT>(box[2] - box[0]), h = static_cast<SHORT>(box[1] - box[3]);
    SetINTELWORD(b + 6, 0);
    SetINTELWORD(b + 8, 0);
    SetINTELWORD(b + 10, static_cast<WORD>(w < 0 ? -w : w));
    SetINTELWORD(b + 12, static_cast<WORD>(h < 0 ? -h : h));
#endif
    SetINTELWORD(b + 14, Inch());
    SetINTELDWORD(b + 16, 0);
    SetINTELWORD(b + 20, Checksum(b));
    return StmWrite(b, 1, sizeof b, fp) == sizeof b ? 0 : 13;
}

SHORT BeginMetafile(SHORT fWindow, SHORT nParams)
{
    G2WRITERSTATE &ws = g2State;
    FILTEROPTION *opt = ws.lpOption;
    if (opt != nullptr && (opt->dwOption & 1)) {
        if (SHORT rc = WritePlaceableHeader(wmfState.fpOut)) return rc;
        // EndMetafile compares this position with the header size to learn whether there is a
        // placeable header to patch.
        ws.dwMetaHeaderPos = kPlaceableSize;
    } else {
        ws.dwMetaHeaderPos = 0;
    }
    if (SHORT rc = WMFWriteMetaHeaderPlaceholder(static_cast<WORD>(nParams & 0xFF))) return rc;

    // Every conversion starts from the same objects: the pen's y width and
    // the font's face do not carry over from the previous one.
    ws.pen = G2PEN{0, 1, 0, 0};
    ws.brush = G2BRUSH{0, 0, 0};
    ws.lf = DefaultLogFont();

    if (fWindow) {
        if (SHORT rc = WMFWriteWindowPlaceholders(&ws.dwWindowOrgPos, &ws.dwWindowExtPos)) return rc;
    }

    if (SHORT rc = WMFSaveDC()) return rc;
    // Base 0 fills slots 0, 1 and 2 with pen, brush and font; base 3 fills 3, 4 and 5 with the
    // same defaults.
    for (SHORT base : {SHORT{0}, SHORT{3}}) {
        if (SHORT rc = WMFCreatePenIndirect(ws.pen.style, ws.pen.width, ws.pen.widthY, ws.pen.color, base)) return rc;
        if (SHORT rc = WMFCreateBrushIndirect(ws.brush.style, ws.brush.color, ws.brush.hatch, static_cast<SHORT>(base + 1)))
            return rc;
        if (SHORT rc = WMFCreateFontIndirect(ws.lf, static_cast<SHORT>(base + 2))) return rc;
    }
    if (SHORT rc = WMFSetBkMode(1)) return rc;
    return WMFSetROP2(13);
}

// Every write and seek of the closing sequence is checked: the first
// failure ends the file (13 for a write, 11 for a seek).
SHORT EndMetafile(SHORT fWindow)
{
    G2WRITERSTATE &ws = g2State;
    if (SHORT rc = DeleteDefaultObjects()) return rc;
    // The end record is three words long: two for this size and one for the function.
    if (SHORT rc = WMFPutDWord(3)) return rc;
    if (SHORT rc = WMFPutWord(META_EOF)) return rc;

    // Taken before any seek back, while the position still marks the end of the file.
    long end = StmTell(wmfState.fpOut);
    if (end < 0) return 11;
    DWORD size = static_cast<DWORD>(end) / 2;

    if (ws.dwMetaHeaderPos == kPlaceableSize) {
        SHORT box[4];
        PlaceableBox(box);
        // The whole header is rebuilt in memory because the checksum covers its unchanged fields
        // too; only the box and the checksum are written.
        BYTE b[kPlaceableSize];
        SetINTELDWORD(b + 0, kPlaceableKey);
        SetINTELWORD(b + 4, 0);
        for (int i = 0; i < 4; i++) SetINTELWORD(b + 6 + 2 * i, static_cast<WORD>(box[i]));
        SetINTELWORD(b + 14, Inch());
        SetINTELDWORD(b + 16, 0);
        if (SHORT rc = SeekTo(6)) return rc;
        if (SHORT rc = WMFPutBytes(b + 6, 8)) return rc;
        if (SHORT rc = SeekTo(20)) return rc;
        if (SHORT rc = WMFPutWord(Checksum(b))) return rc;
        // The size field leaves out the placeable header's 22 bytes: a 1022-byte file gives 511 -
        // 11 = 500 words.
        size -= 11;
    }

    // Offset 6 of the metafile header holds the size in words, followed directly by the object
    // count at 10.
    if (SHORT rc = SeekTo(ws.dwMetaHeaderPos + 6)) return rc;
    if (SHORT rc = WMFPutDWord(size)) return rc;
    if (SHORT rc = WMFPutWord(wmfState.nObjects)) return rc;

    if (fWindow) {
        SHORT orgX = ws.minX, extX = static_cast<SHORT>(ws.maxX - ws.minX);
        SHORT orgY, extY;
        // With y growing upwards the origin is the largest y and the extent is negative: minY 0
        // and maxY 700 give origin 700 and extent -700.
        if (ws.fYUp) {
            orgY = ws.maxY;
            extY = static_cast<SHORT>(ws.minY - ws.maxY);
        } else {
            orgY = ws.minY;
            extY = static_cast<SHORT>(ws.maxY - ws.minY);
        }
        // Six bytes skip the record's size and function. Metafile records store parameters last
        // first, so y goes before x.
        if (SHORT rc = SeekTo(ws.dwWindowExtPos + 6)) return rc;
        if (SHORT rc = WMFPutWord(static_cast<WORD>(extY))) return rc;
        if (SHORT rc = WMFPutWord(static_cast<WORD>(extX))) return rc;
        if (SHORT rc = SeekTo(ws.dwWindowOrgPos + 6)) return rc;
        if (SHORT rc = WMFPutWord(static_cast<WORD>(orgY))) return rc;
        if (SHORT rc = WMFPutWord(static_cast<WORD>(orgX))) return rc;
    }

    if (SHORT rc = SeekTo(ws.dwMetaHeaderPos + 12)) return rc;
    return WMFPutDWord(wmfState.dwMaxRecord);
}
