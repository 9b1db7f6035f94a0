// PIF filter: converts an IBM Picture Interchange Format file, a bare
// stream of big-endian GOCA orders with EBCDIC text, into a placeable
// Windows metafile.
//
// The reader cuts the file into orders (a code; a code and one operand
// byte; or a code, a length byte and its operands), buffers each and hands
// it to the shared GOCA interpreter (metafile/goca) in its PIF mode. A
// Begin Segment order is followed by its segment's data, which is buffered
// whole and interpreted order by order.
#include <cstdio>
#include <cstring>

#include "goca.h"

namespace {

struct PIFREADER {
    BYTE *lpBuffer;
    DWORD cbBuffer;  // allocated
    DWORD cbNeeded;  // the size needed next
};
PIFREADER pifReader;

// Codes framed as the code alone, and as the code and one operand byte.
bool IsOneByteOrder(int c) { return c == 0x00 || c == 0x3E || c == 0x3F || c == 0x71; }

bool IsTwoByteOrder(int c)
{
    switch (c) {
    case 0x08: case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x0E: case 0x18: case 0x19:
    case 0x1A: case 0x1B: case 0x28: case 0x29: case 0x38: case 0x39: case 0x3A: case 0x3B:
    case 0x3C: case 0x48: case 0x49: case 0x4A: case 0x4C: case 0x4D: case 0x4E: case 0x58:
    case 0x59: case 0x5A: case 0x5B: case 0x68: case 0x69: case 0x78: case 0x79: case 0x7A:
    case 0x7B: case 0x7C: case 0x7D: case 0x7F:
        return true;
    default:
        return false;
    }
}

SHORT GrowPifOrderBuffer(void)
{
    PIFREADER &pr = pifReader;
    if (pr.cbNeeded + 1 > pr.cbBuffer) {
        void *p = HugeReAlloc(pr.lpBuffer, pr.cbNeeded + 1);
        if (p == nullptr) return 64;
        pr.lpBuffer = static_cast<BYTE *>(p);
        pr.cbBuffer = pr.cbNeeded + 1;
    }
    metState.lpCursor = pr.lpBuffer;
    return 0;
}

void FreePifOrderBuffer(void)
{
    PIFREADER &pr = pifReader;
    if (pr.lpBuffer != nullptr) {
        HGLOBAL h = GlobalHandle(pr.lpBuffer);
        if (h != nullptr) {
            GlobalUnlock(h);
            GlobalFree(h);
        }
    }
    pr = PIFREADER{};
    metState.lpCursor = nullptr;
}

SHORT Progress(void)
{
    METSTATE &ms = metState;
    return ReportProgress(ms.lpOption, &ms.nLastProgress, ms.lFileSize - ms.lFileLeft, ms.lFileSize);
}

SHORT ReadPifOrderStream(void)
{
    METSTATE &ms = metState;
    PIFREADER &pr = pifReader;
    STREAM fp = ms.fpIn;
    long pos = StmTell(fp);
    if (pos < 0 || StmSeek(fp, 0, SEEK_END) != 0) return 7;
    long end = StmTell(fp);
    if (end < pos || StmSeek(fp, pos, SEEK_SET) != 0) return 7;
    ms.lFileSize = ms.lFileLeft = static_cast<DWORD>(end - pos);
    pr.cbNeeded = 2;
    if (GrowPifOrderBuffer() != 0) return 64;

    while (ms.lFileLeft != 0) {
        int c = StmGetc(fp);
        if (c < 0) return 8;
        // The file's last byte is not interpreted.
        if (--ms.lFileLeft == 0) break;
        if (c == 0x20 || c == 0xFF) break;
        if (IsOneByteOrder(c)) {
            pr.lpBuffer[0] = static_cast<BYTE>(c);
            ms.cbLeft = 1;
        } else if (IsTwoByteOrder(c)) {
            int b = StmGetc(fp);
            if (b < 0) return 8;
            ms.lFileLeft--;
            pr.lpBuffer[0] = static_cast<BYTE>(b);
            ms.cbLeft = 1;
        } else {
            int L = StmGetc(fp);
            if (L < 0) return 8;
            ms.lFileLeft--;
            if (static_cast<DWORD>(L) > ms.lFileLeft || (L == 0 && c != 0x60)) return 350;
            pr.cbNeeded = static_cast<DWORD>(L) + 1;
            if (GrowPifOrderBuffer() != 0) return 64;
            pr.lpBuffer[0] = static_cast<BYTE>(L);
            if (L != 0 && HugeStreamRead(pr.lpBuffer + 1, 1, static_cast<DWORD>(L), fp) != static_cast<DWORD>(L))
                return 8;
            ms.lFileLeft -= static_cast<DWORD>(L);
            // What is buffered, and no more, may be read.
            ms.cbLeft = static_cast<DWORD>(L) + 1;
        }
        ms.lpCursor = pr.lpBuffer;
        ms.bInSegment = 0;
        if (SHORT rc = Progress()) return rc;
        SHORT row = FindMetTableEntry(static_cast<WORD>(c), PifOrderTable);
        if (row < 0) return 350;
        if (SHORT rc = PifOrderTable[row].handler()) return rc;

        if (c != 0x70) continue;
        // The segment's data follows its Begin Segment order.
        DWORD s = static_cast<DWORD>(pr.lpBuffer[7]) << 8 | pr.lpBuffer[8];
        pr.cbNeeded = s;
        ms.bInSegment = 1;
        if (s == 0) continue;
        if (GrowPifOrderBuffer() != 0) return 64;
        DWORD want = s < ms.lFileLeft ? s : ms.lFileLeft;
        DWORD got = want != 0 ? HugeStreamRead(pr.lpBuffer, 1, want, fp) : 0;
        if (got == 0) return 8;
        bool whole = got == s;
        ms.lFileLeft = whole ? ms.lFileLeft - s : 0;
        if (SHORT rc = Progress()) return rc;
        // A segment cut short by the end of the file is not interpreted; one
        // that ends with the file is.
        if (!whole) break;
        ms.lpCursor = pr.lpBuffer;
        ms.cbLeft = s;
        if (SHORT rc = GocaRunOrders(PifOrderTable, false, 0)) return rc;
    }
    return 0;
}

SHORT ResetPifReader(STREAM fp, FILTEROPTION *lpOption)
{
    METSTATE &ms = metState;
    GocaResetState(GOCA_PIF, lpOption);
    ms.fpIn = fp;
    pifReader = PIFREADER{};
    SHORT rc = GocaResetFace();
    if (rc == 0) {
        ms.hSegments = GlobalAlloc(GHND, GOCA_MAXSEGMENTS * sizeof(METSEGMENT));
        ms.lpSegments = ms.hSegments != nullptr ? static_cast<METSEGMENT *>(GlobalLock(ms.hSegments)) : nullptr;
        rc = ms.lpSegments != nullptr ? ReadPifOrderStream() : SHORT{64};
    }
    GocaFreeWork();
    FreePifOrderBuffer();
    return rc;
}

SHORT LoadPifPicture(LPSTR szInFile, PICTURELIST **lpList, FILTEROPTION *lpOption)
{
    METSTATE &ms = metState;
    *lpList = nullptr;
    ParseCmdLineOptions(lpOption);
    if (SHORT rc = OpenInFile(szInFile)) return rc;
    STREAM fp = bmpState.fpIn;
    PICRECTF none{32767.0f, -32768.0f, -32768.0f, 32767.0f};
    PICTURELIST *list = PicNewPictureList(&none, nullptr);
    SHORT rc = 64;
    if (list != nullptr) {
        rc = ResetPifReader(fp, lpOption);
        PICOBJECT *first = ms.lpFirstObject;
        if (rc == 0 && first == nullptr) {
            rc = 350;  // nothing was drawn
        } else {
            auto *pic = static_cast<PICTURE *>(GlobalLock(list->hPictures));
            pic->rcBounds = PICRECTF{ms.fMinX, ms.fMaxY, ms.fMaxX, ms.fMinY};
            pic->lpObjects = first;
            GlobalUnlock(list->hPictures);
        }
    } else {
        PicFreeObjectList(ms.lpFirstObject);
    }
    ms.lpFirstObject = ms.lpLastObject = nullptr;
    StmClose(fp);
    bmpState.fpIn = nullptr;
    *lpList = list;
    return rc;
}

bool HasDisp(FILTEROPTION *lpOption) { return lpOption != nullptr && lpOption->Disp != nullptr; }

}  // namespace

extern "C" QVXEXPORT short QVXLOADPIF(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    ParseCmdLineOptions(lpOption);
    WORD keptEnd = 0;
    if (HasDisp(lpOption)) {
        keptEnd = lpOption->end;
        lpOption->end = static_cast<WORD>(static_cast<WORD>(lpOption->start + lpOption->end) >> 1);
    }
    PICTURELIST *list = nullptr;
    SHORT rc = LoadPifPicture(szInFile, &list, lpOption);
    if (rc == 0) {
        if (HasDisp(lpOption)) {
            lpOption->start = lpOption->end;
            lpOption->end = keptEnd;
        }
        // The writer makes files only: a memory-file descriptor is no output.
        rc = IsMemFileDesc(szOutFile) ? SHORT{4} : WritePicture(szOutFile, list, lpOption);
    }
    FreePictureList(list);
    // WritePicture's last call was Disp(end); a finished file is no stop.
    return rc;
}

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADPIF(szInFile, szOutFile, lpOption);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR) { return 1; }
