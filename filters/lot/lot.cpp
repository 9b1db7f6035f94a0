// Lotus PIC filter QVXILOT: the loader, the header test, the opcode reader
// and its handlers.
#include <cstring>

#include "lot.h"

// Converts a chart picture stored as a stream of opcodes into a metafile. QVXLOADLOTUS resets this
// state, checks the header and measures the file, LoadLotusBuffer reads the first part, and
// ParseLotusPIC hands the opcodes to handlers that append nodes to the list from lpHead to lpTail.
// The handlers read through one buffer whose unread part starts at dwCursor and is dwCounted bytes
// long, while dwLeft counts what is still in the file. Current point, colour, font and text size
// hold until another opcode changes them. The state is one global, so two conversions must not run
// at the same time.
LOTUSSTATE lotState;

namespace {

constexpr BYTE kHeader[8] = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00};

// Indexed by the low four bits of the opcodes 0xB0 to 0xBF: 0xB4 picks entry 4, RGB(255, 0, 0).
constexpr COLORREF kColors[16] = {
    RGB(0, 0, 0),     RGB(255, 255, 0),   RGB(255, 0, 255), RGB(0, 0, 255),   RGB(255, 0, 0),   RGB(0, 255, 255),
    RGB(0, 255, 0),   RGB(128, 128, 0),   RGB(128, 128, 128), RGB(192, 192, 192), RGB(0, 0, 128), RGB(128, 0, 0),
    RGB(128, 0, 128), RGB(0, 128, 0),     RGB(0, 128, 128), RGB(255, 255, 255),
};

// Angle and alignment of a text mode byte.
constexpr SHORT kAngles[4] = {0, 2700, 1800, 900};
// Both tables are indexed by the low four bits of the mode byte. Horizontally 0 starts the box at
// x, 1 centres it and 2 ends it there; vertically 0, 4 and 8 do the same for y. The values share
// no bits, so they fit one bAlign byte: mode 0x14 gives angle 2700, 1 and 8, hence 9.
constexpr BYTE kHorizontal[16] = {1, 0, 1, 2, 1, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0};
constexpr BYTE kVertical[16] = {4, 4, 0, 4, 8, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0};

SHORT Min16(SHORT a, SHORT b) { return a < b ? a : b; }
SHORT Max16(SHORT a, SHORT b) { return a > b ? a : b; }

// ---------------------------------------------------------------- buffer

SHORT LoadLotusBuffer(void)
{
    LOTUSSTATE &s = lotState;
    long pos = StmTell(s.fpIn);
    if (pos < 0 || StmSeek(s.fpIn, 0, 2) != 0) return 7;
    long size = StmTell(s.fpIn);
    if (size < 0 || StmSeek(s.fpIn, pos, 0) != 0) return 7;
    DWORD avail = size > pos ? static_cast<DWORD>(size - pos) : 0;
    s.lpBuffer = static_cast<BYTE *>(SupAlloc(LOT_BUFSIZE));
    if (s.lpBuffer == nullptr) return 64;
    DWORD take = avail > LOT_BUFSIZE ? LOT_BUFSIZE : avail;
    // With 50000 bytes available, 32000 are read now and 18000 stay in dwLeft for
    // RefillLotusBuffer.
    s.dwLeft = avail - take;
    if (take == 0 || StmRead(s.lpBuffer, 1, take, s.fpIn) != take) return 8;
    s.dwCounted = take;
    s.dwCursor = 0;
    if (s.dwCounted < LOT_HEADERSIZE) return 8;
    // The header is stepped over inside the buffer, so the first GetLotusByte yields the first
    // opcode.
    s.dwCursor = LOT_HEADERSIZE;
    s.dwCounted -= LOT_HEADERSIZE;
    return 0;
}

// Moves the unread bytes to the front and fills the space behind them from the file. Pointers into
// the buffer are stale afterwards. Gives 8 when nothing can be added, because the file is used up
// or the buffer is full of unread bytes.
SHORT RefillLotusBuffer(void)
{
    LOTUSSTATE &s = lotState;
    std::memmove(s.lpBuffer, s.lpBuffer + s.dwCursor, s.dwCounted);
    s.dwCursor = 0;
    DWORD room = LOT_BUFSIZE - s.dwCounted;
    DWORD take = s.dwLeft < room ? s.dwLeft : room;
    if (take == 0) return 8;
    if (StmRead(s.lpBuffer + s.dwCounted, 1, take, s.fpIn) != take) return 8;
    s.dwLeft -= take;
    s.dwCounted += take;
    return 0;
}

// Running out of data is an error, 8, not a quiet end.
SHORT GetLotusByte(BYTE *b)
{
    LOTUSSTATE &s = lotState;
    if (s.dwCounted == 0) {
        if (SHORT rc = RefillLotusBuffer()) return rc;
    }
    *b = s.lpBuffer[s.dwCursor++];
    s.dwCounted--;
    s.dwTaken++;
    return 0;
}

// Operands are big-endian and signed: the bytes 0xFF 0x9C give -100. A word split by the buffer's
// end is joined by the refill, which keeps its first byte.
SHORT GetLotusWord(SHORT *w)
{
    LOTUSSTATE &s = lotState;
    if (s.dwCounted < 2) {
        if (SHORT rc = RefillLotusBuffer()) return rc;
        // The refill may have found just one last byte in the file.
        if (s.dwCounted < 2) return 8;
    }
    *w = static_cast<SHORT>((s.lpBuffer[s.dwCursor] << 8) | s.lpBuffer[s.dwCursor + 1]);
    s.dwCursor += 2;
    s.dwCounted -= 2;
    s.dwTaken += 2;
    return 0;
}

// ---------------------------------------------------------------- nodes

DRAWOBJECT *NewLotusNode(SHORT *rc)
{
    LOTUSSTATE &s = lotState;
    DRAWOBJECT *n = NewDrawObject();
    if (n == nullptr) {
        *rc = 64;
        return nullptr;
    }
    // The node is linked before its handler fills it, so after a failed read it is still in the
    // list that QVXLOADLOTUS frees.
    if (s.lpTail == nullptr) {
        s.lpHead = n;
    } else {
        s.lpTail->lpNext = n;
        n->lpChild = nullptr;  // no child link: the writer and FreeObjectList read it for containers only
    }
    s.lpTail = n;
    n->bStyle = 0;
    n->nPenWidth = 0;
    n->crColor = s.crColor;
    return n;
}

SHORT ReadLotusPolygon(BYTE opcode)
{
    SHORT rc = 0;
    DRAWOBJECT *n = NewLotusNode(&rc);
    if (n == nullptr) return rc;
    n->bKind = DK_POLYGON;
    // Opcode 0xD0 keeps the style 0 set by NewLotusNode.
    if (opcode == 0x30) n->bStyle = 5;
    n->poly.bFill = DF_SOLID;
    n->poly.crFill = n->crColor;
    BYTE c;
    if ((rc = GetLotusByte(&c)) != 0) return rc;
    // The byte holds the number of points less one: 3 means 4 points, 255 means 256. The count is
    // therefore at least 1 and p[0] exists.
    SHORT count = static_cast<SHORT>(c + 1);
    HGLOBAL h = G2AllocBlock(static_cast<DWORD>(count) * sizeof(G2POINT));
    G2POINT *p = static_cast<G2POINT *>(G2LockBlock(h));
    if (p == nullptr) {
        G2FreeBlock(h);
        return 64;
    }
    for (SHORT i = 0; i < count && rc == 0; i++) {
        if ((rc = GetLotusWord(&p[i].x)) == 0) rc = GetLotusWord(&p[i].y);
    }
    if (rc == 0) {
        n->rcBox = G2RECT{p[0].x, p[0].y, p[0].x, p[0].y};
        for (SHORT i = 1; i < count; i++) {
            n->rcBox.left = Min16(n->rcBox.left, p[i].x);
            n->rcBox.right = Max16(n->rcBox.right, p[i].x);
            n->rcBox.top = Min16(n->rcBox.top, p[i].y);
            n->rcBox.bottom = Max16(n->rcBox.bottom, p[i].y);
        }
    }
    G2UnlockBlock(h);
    // The block is handed to the node after a failed read too, so its handle is not lost.
    n->poly.hPoints = h;
    n->poly.nPoints = count;
    return rc;
}

// Serves both the move opcode 0xA0 and the end point of a line.
SHORT ReadLotusPoint(void)
{
    SHORT rc = GetLotusWord(&lotState.xCurrent);
    if (rc == 0) rc = GetLotusWord(&lotState.yCurrent);
    return rc;
}

SHORT ReadLotusLine(void)
{
    LOTUSSTATE &s = lotState;
    SHORT rc = 0;
    DRAWOBJECT *n = NewLotusNode(&rc);
    if (n == nullptr) return rc;
    n->bKind = DK_LINE;
    // The start must be saved before ReadLotusPoint overwrites the current point. The end then
    // becomes the current point, so successive lines join up. From (10, 20) to (50, 5) the box is
    // 10, 5, 50, 20.
    n->line.ptStart = {s.xCurrent, s.yCurrent};
    if ((rc = ReadLotusPoint()) != 0) return rc;
    n->line.ptEnd = {s.xCurrent, s.yCurrent};
    n->rcBox = G2RECT{Min16(n->line.ptStart.x, n->line.ptEnd.x), Min16(n->line.ptStart.y, n->line.ptEnd.y),
                      Max16(n->line.ptStart.x, n->line.ptEnd.x), Max16(n->line.ptStart.y, n->line.ptEnd.y)};
    return 0;
}

// A string must end within the buffer: one that finds no zero byte in a
// full buffer, or whose data end first, gives 8.
SHORT ReadLotusText(void)
{
    LOTUSSTATE &s = lotState;
    BYTE mode;
    if (SHORT rc = GetLotusByte(&mode)) return rc;
    DWORD n = 0;
    for (;;) {
        // The search starts over after each refill, since the text has moved to the front of the
        // buffer.
        const BYTE *z = static_cast<const BYTE *>(std::memchr(s.lpBuffer + s.dwCursor, 0, s.dwCounted));
        if (z != nullptr) {
            // n includes the zero byte: "Sales" gives 6, and cchText below becomes 5.
            n = static_cast<DWORD>(z - (s.lpBuffer + s.dwCursor)) + 1;
            break;
        }
        if (s.dwCounted >= LOT_BUFSIZE || s.dwLeft == 0) return 8;
        if (SHORT rc = RefillLotusBuffer()) return rc;
    }
    // The text pointer stays good past the cursor update because nothing refills the buffer before
    // the copy.
    const BYTE *text = s.lpBuffer + s.dwCursor;
    s.dwCursor += n;
    s.dwCounted -= n;
    // An empty string is consumed but makes no node.
    if (n <= 1) return 0;

    SHORT rc = 0;
    DRAWOBJECT *node = NewLotusNode(&rc);
    if (node == nullptr) return rc;
    node->bKind = DK_LABEL;
    node->xOrg = s.xCurrent;
    node->yOrg = s.yCurrent;
    node->nAngle = (mode >> 4) < 4 ? kAngles[mode >> 4] : 0;
    BYTE hor = kHorizontal[mode & 15], ver = kVertical[mode & 15];
    HGLOBAL ht = G2AllocBlock(n + 1);
    // Six bytes hold the longer face name, "Roman", with its zero byte.
    HGLOBAL hf = G2AllocBlock(6);
    char *t = static_cast<char *>(G2LockBlock(ht));
    char *f = static_cast<char *>(G2LockBlock(hf));
    // The handles go into the node before the check, so it holds whichever block was made if the
    // other failed.
    node->label.hText = ht;
    node->label.hFace = hf;
    if (t == nullptr || f == nullptr) {
        G2UnlockBlock(ht);
        G2UnlockBlock(hf);
        return 64;
    }
    std::memcpy(t, text, n);
    std::strcpy(f, s.bFont ? "helv" : "Roman");
    G2UnlockBlock(ht);
    G2UnlockBlock(hf);
    node->label.cchText = static_cast<SHORT>(n - 1);
    node->label.nWidth = s.nTextWidth;
    node->label.nHeight = node->nAngle == 0 ? static_cast<SHORT>(-s.nTextHeight) : s.nTextHeight;
    node->label.bAlign = static_cast<BYTE>(hor | ver);
    SHORT x = s.xCurrent, y = s.yCurrent;
    SHORT w = static_cast<SHORT>(s.nTextWidth * static_cast<SHORT>(n)), h = s.nTextHeight;
    G2RECT &b = node->rcBox;
    // With x 100 and w 60 the box runs from 70 to 130 when centred, from 40 to 100 when
    // right-aligned, and from 100 to 160 otherwise.
    if (hor == 1) {
        SHORT half = static_cast<SHORT>(static_cast<WORD>(w) / 2);
        b.left = static_cast<SHORT>(x - half);
        b.right = static_cast<SHORT>(x + half);
    } else if (hor == 2) {
        b.left = static_cast<SHORT>(x - w);
        b.right = x;
    } else {
        b.left = x;
        b.right = static_cast<SHORT>(x + w);
    }
    if (ver == 4) {
        b.top = static_cast<SHORT>(y - h / 2);
        b.bottom = static_cast<SHORT>(y + h / 2);
    } else if (ver == 8) {
        b.top = static_cast<SHORT>(y - h);
        b.bottom = y;
    } else {
        b.top = y;
        b.bottom = static_cast<SHORT>(y + h);
    }
    return 0;
}

// Maps the bytes taken onto the host's range and calls Disp when the value changes. A range of 0
// to 50 with 5000 of 20000 bytes taken gives 12. The product is formed in 64 bits so that large
// files do not overflow it. A non-zero answer from Disp ends the parse and becomes its result.
SHORT ReportLotus(void)
{
    LOTUSSTATE &s = lotState;
    FILTEROPTION *opt = s.lpOption;
    if (opt == nullptr || opt->Disp == nullptr || s.dwSize == 0) return 0;
    DWORD range = static_cast<WORD>(opt->end - opt->start);
    WORD value = static_cast<WORD>(opt->start + static_cast<WORD>(static_cast<uint64_t>(range) * s.dwTaken / s.dwSize));
    if (value == s.wLastProgress) return 0;
    s.wLastProgress = value;
    return opt->Disp(static_cast<short>(value));
}

}  // namespace

// The caller must supply at least 8 readable bytes.
short IsLotusPICFile(const BYTE *lpBuf) { return std::memcmp(lpBuf, kHeader, sizeof kHeader) == 0 ? 1 : 0; }

// Reads from lotState, not from the stream passed in, so LoadLotusBuffer must have succeeded
// first. The list is handed out on failure as well, for the caller to free.
short ParseLotusPIC(STREAM, DRAWOBJECT **plist)
{
    LOTUSSTATE &s = lotState;
    SHORT rc = 0;
    for (;;) {
        BYTE op;
        if ((rc = GetLotusByte(&op)) != 0) break;
        if ((rc = ReportLotus()) != 0) break;
        if (op == 0x30 || op == 0xD0) rc = ReadLotusPolygon(op);
        else if (op == 0xA0) rc = ReadLotusPoint();
        else if (op == 0xA2) rc = ReadLotusLine();
        else if (op == 0xA7) {
            rc = GetLotusByte(&s.bFont);
        } else if (op == 0xA8) {
            rc = ReadLotusText();
        } else if (op == 0xAC) {
            if ((rc = GetLotusWord(&s.nTextWidth)) == 0) rc = GetLotusWord(&s.nTextHeight);
        } else if (op >= 0xB0 && op <= 0xBF) {
            s.crColor = kColors[op & 15];
        } else {
            // An opcode not handled above ends the picture with rc still 0, so the nodes gathered
            // so far are written.
            break;
        }
        if (rc != 0) break;
    }
    *plist = s.lpHead;
    return rc;
}

// Every conversion starts like the first of a freshly loaded library: the
// face "Roman", black, the extents 0; only the last progress value carries
// over.
extern "C" QVXEXPORT short QVXLOADLOTUS(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    LOTUSSTATE &s = lotState;
    WORD last = s.wLastProgress;
    std::memset(&s, 0, sizeof s);
    s.wLastProgress = last;
    s.lpOption = lpOption;
    g2State.lpOption = lpOption;
    ParseCmdLineOptions(lpOption);
    WORD keptEnd = 0;
    if (lpOption != nullptr) {
        lpOption->dwOption |= 1;
        keptEnd = lpOption->end;
        // Parsing gets the first half of the progress range and the writer the second: 0 to 100
        // becomes 0 to 50 here and 50 to 100 before WriteMetafile.
        lpOption->end = static_cast<WORD>(static_cast<WORD>(lpOption->start + lpOption->end) >> 1);
    }
    short rc = OpenInOutFiles(szInFile, szOutFile);
    if (rc != 0) return rc;
    s.fpIn = bmpState.fpIn;
    BYTE head[32] = {};
    size_t got = StmRead(head, 1, sizeof head, s.fpIn);
    if (got == 0) rc = 16;
    else if (got < 20 || !IsLotusPICFile(head)) rc = 350;
    if (rc == 0 && StmSeek(s.fpIn, 0, 2) != 0) rc = 7;
    if (rc == 0) {
        long size = StmTell(s.fpIn);
        // Rewinding matters: LoadLotusBuffer measures from the current position and expects the
        // header there.
        if (size < 0 || StmSeek(s.fpIn, 0, 0) != 0) rc = 7;
        else s.dwSize = static_cast<DWORD>(size);
    }
    DRAWOBJECT *list = nullptr;
    if (rc == 0) {
        g2State.fYUp = 1;
        g2State.fScaleNodes = 1;
        SetMetafileExtents(0, 0, 0, 0);
        rc = LoadLotusBuffer();
        if (rc == 0) rc = ParseLotusPIC(s.fpIn, &list);
        else list = s.lpHead;
    }
    if (rc == 0) {
        if (lpOption != nullptr && lpOption->Disp != nullptr) {
            lpOption->start = lpOption->end;
            lpOption->end = keptEnd;
        }
        rc = WriteMetafile(bmpState.fpOut, list);
    }
    SupFree(s.lpBuffer);
    s.lpBuffer = nullptr;
    short rcClose = CloseInOutFiles();
    // A failed close counts as a write error, unless an earlier error is already being returned.
    if (rc == 0 && rcClose != 0) rc = 13;
    FreeObjectList(list);
    // The nodes are gone, so the global state must not keep pointing at them.
    s.lpHead = s.lpTail = nullptr;
    return rc;
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile)
{
    return IsMyFileTemplate(szInFile, [](STREAM, BYTE *header) -> short { return IsLotusPICFile(header); });
}

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADLOTUS(szInFile, szOutFile, lpOption);
}
