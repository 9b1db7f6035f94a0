// Encapsulated PostScript filter: converts an EPS file into a placeable
// Windows metafile, or copies the preview section of a DOS EPS file.
//
// QVXIMPORTFILTER runs the loader between the start and end calls of the
// OPTIMEM memory manager. The loader either copies the TIFF (else the
// metafile) preview of a DOS EPS file unchanged, or runs the PostScript
// interpreter over the file into a first-generation display list (lower half
// of the progress range) and writes it with WritePicture (upper half).
#include <cstring>

#include "eps.h"

FILTEROPTION *lpEPSOption = nullptr;
PSEXTENTS psExtents;

short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    OptiMemStart();
    short rc = QVXLOADEPS(szInFile, szOutFile, lpOption);
    OptiMemEnd();
    return rc;
}

short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsEPSFile); }

short IsEPSFile(STREAM, BYTE *buf)
{
    if (std::memcmp(buf, DOSEPS_MAGIC, 4) == 0) return 1;
    const char *s = reinterpret_cast<const char *>(buf);
    if (std::strncmp(s, "%!PS-Adobe-2.0 EPSF", 19) == 0 || std::strncmp(s, "%!PS-Adobe-3.0 EPSF", 19) == 0 ||
        std::strncmp(s, "%!PS-Adobe-3.0", 14) == 0 || std::strncmp(s, "%!PS-Adobe-1.0 EPSF", 19) == 0)
        return 1;
    if (std::strncmp(s + 2, "PS-Adobe-2.0 EPSF", 17) == 0 || std::strncmp(s + 2, "PS-Adobe-3.0 EPSF", 17) == 0 ||
        std::strncmp(s + 2, "PS-Adobe-3.0", 12) == 0)
        return 1;
    return 0;
}

namespace {

void SetExt(const char *kind)
{
    if (lpEPSOption == nullptr) return;
    std::memcpy(lpEPSOption->ext, kind, 3);
    lpEPSOption->ext[3] = 0;
}

// The preview branch of the loader, between the opened files.
short CopyPreview()
{
    BYTE head[32];
    size_t got = StmRead(head, 1, sizeof head, bmpState.fpIn);
    if (got < 20) return got > 0 ? 350 : 16;
    if (!IsEPSFile(bmpState.fpIn, head)) return 350;
    if (StmSeek(bmpState.fpIn, 0, 0) != 0) return 7;
    return ExtractEPSPreview();
}

}  // namespace

short ExtractEPSPreview(void)
{
    STREAM in = bmpState.fpIn;
    BYTE head[DOSEPS_HEADER];
    if (StmSeek(in, 0, 0) != 0) return 7;
    if (StmRead(head, 1, 4, in) != 4) return 321;
    if (StmSeek(in, 0, 0) != 0) return 7;
    if (std::memcmp(head, DOSEPS_MAGIC, 4) != 0) return 321;
    if (StmRead(head, 1, DOSEPS_HEADER, in) != DOSEPS_HEADER) return 8;
    DWORD wmfOffset = GetINTELDWORD(head + 12), wmfLength = GetINTELDWORD(head + 16);
    DWORD tifOffset = GetINTELDWORD(head + 20), tifLength = GetINTELDWORD(head + 24);
    DWORD offset, remaining;
    const char *kind;
    if (tifLength != 0) {
        offset = tifOffset;
        remaining = tifLength;
        kind = "TIF";
    } else if (wmfLength != 0) {
        offset = wmfOffset;
        remaining = wmfLength;
        kind = "WMF";
    } else {
        return 321;
    }
    DWORD cbBuffer = 0;
    BYTE *buffer = static_cast<BYTE *>(AllocLargestBuffer(&cbBuffer));
    if (buffer == nullptr) return 64;
    short rc = 0;
    if (kind[0] == 'T') SetExt(kind);
    if (offset > 0x7FFFFFFF || StmSeek(in, static_cast<long>(offset), 0) != 0) rc = 7;
    if (rc == 0 && kind[0] == 'W') SetExt(kind);
    while (rc == 0 && remaining != 0) {
        DWORD n = remaining < cbBuffer ? remaining : cbBuffer;
        DWORD read = HugeStreamRead(buffer, 1, n, in);
        if (read == 0 || read > n) {
            rc = 8;
            break;
        }
        if (HugeStreamWrite(buffer, 1, read, bmpState.fpOut) != read) {
            rc = 13;
            break;
        }
        remaining -= n;
        if (read < n) rc = 8;  // the section ends before its length
    }
    SupFree(buffer);
    return rc;
}

void UpdatePictureExtents(PICOBJECT *node)
{
    PSEXTENTS &e = psExtents;
    const PICRECTF &b = node->rcBox;
    // The node's box: smallest x, smallest y, largest x, largest y.
    if (!e.fHaveBox) {
        e.xMin = b.left;
        e.yMin = b.top;
        e.xMax = b.right;
        e.yMax = b.bottom;
        e.fHaveBox = true;
        return;
    }
    if (b.left < e.xMin) e.xMin = b.left;
    if (b.top < e.yMin) e.yMin = b.top;
    if (b.right > e.xMax) e.xMax = b.right;
    if (b.bottom > e.yMax) e.yMax = b.bottom;
}

short RunEPSInterpreter(LPSTR szInFile, PICTURELIST **lplpList, FILTEROPTION *lpOption)
{
    lpEPSOption = lpOption;
    *lplpList = nullptr;
    short rc = OpenInFile(szInFile);
    if (rc != 0) return rc;
    ps.top = -1;  // nothing of a previous run is left on it
    PICRECTF none = {0, 0, 0, 0};
    PICTURELIST *list = PicNewPictureList(&none, nullptr);
    if (list == nullptr) {
        StmClose(bmpState.fpIn);
        bmpState.fpIn = nullptr;
        return 64;
    }
    *lplpList = list;
    picState.nTransformDepth = -1;
    PICOBJECT *first = nullptr;
    rc = InterpretPostScript(bmpState.fpIn, &first);
    auto *pic = static_cast<PICTURE *>(GlobalLock(list->hPictures));
    if (pic != nullptr) {
        // The list goes with the picture in any case, so that it is freed.
        pic->lpObjects = first;
        if (rc == 0) {
            pic->rcBounds.left = psExtents.xMin;
            pic->rcBounds.top = psExtents.yMax;
            pic->rcBounds.right = psExtents.xMax;
            pic->rcBounds.bottom = psExtents.yMin;
        }
        GlobalUnlock(list->hPictures);
    } else if (first != nullptr) {
        PicFreeObjectList(first);
    }
    StmClose(bmpState.fpIn);
    bmpState.fpIn = nullptr;
    return rc;
}

short QVXLOADEPS(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    lpEPSOption = lpOption;
    ParseCmdLineOptions(lpOption);
    short rc;
    if (lpOption != nullptr && (lpOption->dwOption & 8) != 0) {
        rc = OpenInOutFiles(szInFile, szOutFile);
        if (rc != 0) return rc;
        rc = CopyPreview();
        if (CloseInOutFiles() != 0 && rc == 0) rc = 13;
    } else {
        bool disp = lpOption != nullptr && lpOption->Disp != nullptr;
        WORD end = disp ? lpOption->end : 0;
        if (disp) lpOption->end = static_cast<WORD>(static_cast<WORD>(lpOption->start + lpOption->end) >> 1);
        PICTURELIST *list = nullptr;
        rc = RunEPSInterpreter(szInFile, &list, lpOption);
        if (rc == 0) {
            if (disp) {
                lpOption->start = lpOption->end;
                lpOption->end = end;
            }
            rc = WritePicture(szOutFile, list, lpOption);
        }
        FreePictureList(list);
    }
    if (rc == 0 && lpOption != nullptr && lpOption->Disp != nullptr) rc = lpOption->Disp(static_cast<short>(lpOption->end));
    return rc;
}
