// The SDW metafile writer: QVXSAVEWMF writes a drawing as a placeable
// metafile through the shared record layer and the first generation's file
// frame, walking the page's object list and letting each node's converter
// write its records; this filter's own end routine closes the file.
// Coordinates are the drawing's own units, unscaled.
#include <cstring>
#include <initializer_list>

#include "sdw.h"

SDWWRITERSTATE sdwWriter;

extern "C" QVXEXPORT short QVXSAVEWMF(LPSTR szOutFile, SDWDRAWING *pDrawing, FILTEROPTION *lpOption)
{
    SDWWRITERSTATE &ws = sdwWriter;
    bmpState.fpOut = nullptr;
    ws.lpOption = lpOption;
    if (lpOption != nullptr) lpOption->dwOption |= 1;

    short rc = OpenOutFile(szOutFile);
    if (rc != 0) {
        CloseInOutFiles();
        return rc;
    }
    if (pDrawing == nullptr || pDrawing->lpPages == nullptr || pDrawing->nPages == 0) {
        CloseInOutFiles();
        return 64;
    }
    const SDWPAGE &page = pDrawing->lpPages[0];
    ws.lpTable = page.lpAttributeTable;
    ws.nSlots = page.nSlots;
    bool progress = lpOption != nullptr && lpOption->Disp != nullptr;
    ws.nTotal = progress ? CountSDWObjects(page.lpRoot) : 0;

    ws.x1 = SDWCoordValue(page.bounds[0].lValue, page.bounds[0].nFlag);
    ws.y1 = SDWCoordValue(page.bounds[1].lValue, page.bounds[1].nFlag);
    ws.x2 = SDWCoordValue(page.bounds[2].lValue, page.bounds[2].nFlag);
    ws.y2 = SDWCoordValue(page.bounds[3].lValue, page.bounds[3].nFlag);

    rc = WriteSDWMetafile(bmpState.fpOut, page.lpRoot);
    if (CloseInOutFiles() != 0 && rc == 0) rc = 13;
    if (rc == 0) ReportProgressEnd(lpOption);
    return rc;
}

short WriteSDWMetafile(STREAM out, SDWNODE *lpRoot)
{
    SDWWRITERSTATE &ws = sdwWriter;
    ws.nCounter = 0;
    ws.pen = {};
    ws.brush = {};
    wmfState.fpOut = out;
    wmfState.dwMaxRecord = 0;

    // The first generation's start routine writes the placeholder header
    // from its picture box; the end routine writes the real one.
    PICWRITERSTATE &ps = picState;
    ps.lpOption = ws.lpOption;
    ps.left = static_cast<SHORT>(ws.x1);
    ps.top = static_cast<SHORT>(ws.y1);
    ps.right = static_cast<SHORT>(ws.x2);
    ps.bottom = static_cast<SHORT>(ws.y2);

    short rc = PicBeginMetafile(1);
    if (rc == 0) rc = WalkSDWObjects(lpRoot);
    if (rc == 0) rc = SDWEndMetafile(1);
    if (rc == 0) ReportProgressEnd(ws.lpOption);
    return rc;
}

DWORD CountSDWObjects(const SDWNODE *lpList, int depth)
{
    DWORD n = 0;
    for (const SDWNODE *node = lpList; node != nullptr; node = node->lpNext) {
        n++;
        if (node->wKind == SDW_GROUP && node->lpData != nullptr && depth <= SDW_MAXDEPTH)
            n += CountSDWObjects(static_cast<const SDWGROUPDATA *>(node->lpData)->lpChild, depth + 1);
    }
    return n;
}

short WalkSDWObjects(SDWNODE *lpList, int depth)
{
    SDWWRITERSTATE &ws = sdwWriter;
    for (SDWNODE *node = lpList; node != nullptr; node = node->lpNext) {
        DWORD i = ws.nCounter++;
        if (short rc = ReportProgress(ws.lpOption, &ws.wLastProgress, i, ws.nTotal)) return rc;
        // A node that never received an object (a group without readable
        // children, a file without objects) writes nothing.
        if (node->lpData == nullptr) continue;
        if (node->wKind >= SDW_KINDS) return 350;
        if (short rc = SDWKINDTYPES[node->wKind].lpfnConvert(node)) return rc;
        if (node->wKind == SDW_GROUP && depth <= SDW_MAXDEPTH) {
            if (short rc = WalkSDWObjects(static_cast<SDWGROUPDATA *>(node->lpData)->lpChild, depth + 1)) return rc;
        }
    }
    return 0;
}

// The close of the file is the first generation's in this library's form:
// the default objects deleted in slot order, the end-of-file record, then
// the placeable header from the drawing's bounds, the METAHEADER's size
// (counting the whole file, placeable header included) and object count,
// the window records and the largest record patched in.
short SDWEndMetafile(short flag) { return PicEndMetafile(flag); }

short ResolveSDWAttributes(const DWORD *lpIndices, DWORD nCount)
{
    SDWWRITERSTATE &ws = sdwWriter;
    ws.lpFont = nullptr;
    ws.lpLineStyle = nullptr;
    ws.lpFill = nullptr;
    ws.lpLineEnds = nullptr;
    ws.lpTextExtra = nullptr;
    ws.crText = 0;
    ws.crBack = 0;
    for (DWORD i = 0; i < nCount; i++) {
        DWORD index = lpIndices[i];
        if (index >= ws.nSlots) return 420;
        const SDWATTRENTRY &e = ws.lpTable[index];
        switch (e.wType) {
        case SDWA_FONT: ws.lpFont = static_cast<const SDWFONTATTR *>(e.lpData); break;
        case SDWA_LINESTYLE: ws.lpLineStyle = static_cast<const SDWLINESTYLEATTR *>(e.lpData); break;
        case SDWA_FILL: ws.lpFill = static_cast<const SDWFILLATTR *>(e.lpData); break;
        case SDWA_COLOR:
            if (e.lpData != nullptr) {
                const BYTE *c = static_cast<const SDWCOLORATTR *>(e.lpData)->bgr0;
                ws.crText = RGB(c[2], c[1], c[0]);
            }
            break;
        case SDWA_LINEENDS: ws.lpLineEnds = static_cast<const SDWWORDATTR *>(e.lpData); break;
        case SDWA_TEXTEXTRA: ws.lpTextExtra = static_cast<const SDWTEXTEXTRAATTR *>(e.lpData); break;
        case SDWA_BITMAPB: break;
        case SDWA_BITMAPA:
        case 14: return 350;
        default:
            if (e.wType > 17) return 350;
            break;
        }
    }
    return 0;
}

short SDWWriteTextOut(const SDWPOINT *pt, const char *lpText, WORD nLength)
{
    char *work = static_cast<char *>(SupAlloc(static_cast<DWORD>(nLength) + 2));
    if (work == nullptr) return 64;
    // Carriage returns and line feeds become blanks, in pieces of the
    // copier's 16-bit count.
    DWORD n = 0;
    while (n < nLength) {
        DWORD left = nLength - n;
        SHORT piece = static_cast<SHORT>(left > 32767 ? 32767 : left);
        CopyLabelText(const_cast<char *>(lpText) + n, work + n, &piece);
        if (piece <= 0) break;
        n += static_cast<DWORD>(piece);
    }
    DWORD size = WMFGetRecordSize(META_TEXTOUT) + (n + 1) / 2;
    short rc = WMFWriteRecordHead(size, META_TEXTOUT);
    if (rc == 0) rc = WMFPutWord(static_cast<WORD>(n));
    if (rc == 0) rc = WMFPutBytes(work, n);
    SupFree(work);
    if (rc == 0 && (n & 1)) rc = WMFPutBytes("\xFF", 1);
    if (rc == 0) rc = WMFPutWord(static_cast<WORD>(pt->y));
    if (rc == 0) rc = WMFPutWord(static_cast<WORD>(pt->x));
    return rc;
}

short SDWWriteCreatePalette(short slot, short count, const RGBQUAD *lpPalette)
{
    WORD n = count < 0 ? 0 : count > 256 ? 256 : static_cast<WORD>(count);
    bmpState.wPaletteSize = n;
    if (n > 0) std::memcpy(bmpState.rgbPalette, lpPalette, n * sizeof(RGBQUAD));
    return WMFCreatePalette(slot);
}

// The 8 x 8 pattern as a packed 1-bit DIB (header, two colours, 32 bytes of
// rows), written through the record layer's DIB pattern brush. The colours
// are stored red, green, blue like every colour of the file, and go into the
// colour table as blue, green, red, 0.
short SDWWriteDIBPatternBrush(const SDWPATTERN *lpPattern, short slot)
{
    constexpr DWORD kBits = 32;
    HGLOBAL h = GlobalAlloc(GHND, BMP_INFOHEADER_SIZE + 8 + kBits);
    if (h == nullptr) return 64;
    BYTE *dib = static_cast<BYTE *>(GlobalLock(h));
    BITMAPINFOHEADER bi{};
    bi.biSize = 40;
    bi.biWidth = static_cast<LONG>(lpPattern->dwWidth);
    bi.biHeight = static_cast<LONG>(lpPattern->dwHeight);
    bi.biPlanes = 1;
    bi.biBitCount = 1;
    bi.biSizeImage = kBits;
    BYTE *p = PutBMPInfoHeader(&bi, dib);
    for (const BYTE *c : {lpPattern->color1, lpPattern->color2}) {
        *p++ = c[2];
        *p++ = c[1];
        *p++ = c[0];
        *p++ = 0;
    }
    std::memcpy(p, lpPattern->lpBits, kBits);
    GlobalUnlock(h);
    short rc = WMFCreateDIBPatternBrush(5, 0, h, slot);
    GlobalFree(h);
    return rc;
}
