// Ami Pro drawing filter: converts an Ami Pro drawing (SDW) into a placeable
// Windows metafile in two phases, each exported on its own: QVXLOADSDW reads
// the file into an in-memory drawing, QVXSAVEWMF writes a drawing as a
// metafile. QVXIMPORTFILTER runs both, on the two halves of the progress
// range.
#include <vector>

#include "sdw.h"

namespace {

// The drawings handed out and not freed yet.
std::vector<SDWDRAWING *> &Drawings()
{
    static std::vector<SDWDRAWING *> drawings;
    return drawings;
}

// The drawing of the running QVXIMPORTFILTER.
SDWDRAWING *lpImportDrawing = nullptr;

}  // namespace

void SDWRememberDrawing(SDWDRAWING *lpDrawing)
{
    try {
        Drawings().push_back(lpDrawing);
    } catch (...) {
        // Not remembered: it is still freed by whoever holds it.
    }
}

bool SDWForgetDrawing(SDWDRAWING *lpDrawing)
{
    auto &d = Drawings();
    for (size_t i = 0; i < d.size(); i++) {
        if (d[i] == lpDrawing) {
            d.erase(d.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

void SDWFreeRememberedDrawings(void)
{
    auto &d = Drawings();
    while (!d.empty()) FreeSDWDrawing(d.back());
}

void QvxLibraryExit(void) { SDWFreeRememberedDrawings(); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    WORD wEnd = 0;
    bool progress = lpOption != nullptr && lpOption->Disp != nullptr;
    if (progress) {
        // The reading half: the midpoint is summed in 16 bits.
        wEnd = lpOption->end;
        lpOption->end = static_cast<WORD>(static_cast<WORD>(lpOption->start + lpOption->end) >> 1);
    }
    lpImportDrawing = nullptr;
    short rc = QVXLOADSDW(szInFile, &lpImportDrawing, lpOption);
    if (rc != 0) {
        if (lpImportDrawing != nullptr) FreeSDWDrawing(lpImportDrawing);
        lpImportDrawing = nullptr;
        return rc;
    }
    if (progress) {
        lpOption->start = lpOption->end;
        lpOption->end = wEnd;
    }
    rc = QVXSAVEWMF(szOutFile, lpImportDrawing, lpOption);
    FreeSDWDrawing(lpImportDrawing);
    lpImportDrawing = nullptr;
    return rc;
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsSDWFile); }

// ---------------------------------------------------------------- loader

namespace {

short ReadWordAt(STREAM fp, long pos, WORD *w)
{
    BYTE b[2];
    if (StmSeek(fp, pos, 0) != 0 || StmRead(b, 1, 2, fp) != 2) return 8;
    *w = GetINTELWORD(b);
    return 0;
}

// The drawing record with its one page and the page's root node; each block
// is attached as soon as it exists, so that a failure leaves nothing the
// drawing does not hold.
short BuildSDWDrawing(SDWDRAWING **ppDrawing, SDWDRAWING **ppNew)
{
    auto *d = static_cast<SDWDRAWING *>(SupAlloc(sizeof(SDWDRAWING)));
    if (d == nullptr) return 64;
    d->wVersion = 1;
    d->wSubVersion = 0x100;
    *ppDrawing = d;
    *ppNew = d;
    SDWRememberDrawing(d);
    d->lpPages = static_cast<SDWPAGE *>(SupAlloc(sizeof(SDWPAGE)));
    if (d->lpPages == nullptr) return 64;
    d->nPages = 1;
    d->lpPages->lpPageBlock = static_cast<BYTE *>(SupAlloc(20));
    if (d->lpPages->lpPageBlock == nullptr) return 64;
    SetINTELWORD(d->lpPages->lpPageBlock + 4, 0x101);
    return 0;
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADSDW(LPSTR szInFile, SDWDRAWING **ppDrawing, FILTEROPTION *lpOption)
{
    if (ppDrawing == nullptr) return 4;
    *ppDrawing = nullptr;
    SDWREADERSTATE &rs = sdwReader;

    short rc = OpenInFile(szInFile);
    if (rc != 0) return rc;
    STREAM fp = bmpState.fpIn;

    BYTE header[32] = {};
    size_t got = StmRead(header, 1, sizeof header, fp);
    if (got == 0) rc = 16;
    else if (got < 20 || !IsSDWFile(fp, header)) rc = 350;

    long size = -1;
    if (rc == 0) {
        if (StmSeek(fp, 0, 2) != 0 || (size = StmTell(fp)) < 0 || StmSeek(fp, 0, 0) != 0) rc = 8;
    }
    WORD w = 0;
    if (rc == 0) {
        rc = ReadWordAt(fp, 0, &w);
        if (rc == 0 && w != 0x4D53) rc = 350;
    }
    if (rc != 0) {
        CloseInOutFiles();
        return rc;
    }

    bool progress = lpOption != nullptr && lpOption->Disp != nullptr;
    if (progress) lpOption->Disp(static_cast<short>(lpOption->start));

    rs = SDWREADERSTATE{};
    rs.fp = fp;
    rs.dwFileSize = static_cast<DWORD>(size);
    rs.fFirstObject = true;
    rs.lpOption = lpOption;

    SDWDRAWING *d = nullptr;
    rc = BuildSDWDrawing(ppDrawing, &d);
    SDWPAGE *page = rc == 0 ? d->lpPages : nullptr;
    rs.lpPage = page;
    if (rc == 0) {
        rc = ReadWordAt(fp, 8, &w);
        if (rc == 0) page->dwRecords = w;
    }
    if (rc == 0) {
        BYTE b[8];
        if (StmSeek(fp, 12, 0) != 0 || StmRead(b, 1, 8, fp) != 8) rc = 8;
        for (int i = 0; rc == 0 && i < 4; i++) {
            d->bounds[i].lValue = GetINTELWORD(b + 2 * i);
            page->bounds[i] = d->bounds[i];
        }
    }
    SDWNODE *current = nullptr;
    if (rc == 0) {
        page->nMarker1 = -1;
        page->nMarker2 = 255;
        page->lpRoot = static_cast<SDWNODE *>(SupAlloc(sizeof(SDWNODE)));
        if (page->lpRoot == nullptr) rc = 64;
        current = page->lpRoot;
    }
    if (rc == 0 && StmSeek(fp, 22, 0) != 0) rc = 8;

    while (rc == 0) {
        rc = ReadSDWRecordHeader(fp);
        if (rc != 0) break;
        int row = FindSDWRecordType(rs.bType);
        if (row >= 0) {
            rc = SDWRECORDTYPES[row].lpfnRead(fp, &current, lpOption);
            if (rc != 0) break;
        }
        rs.nRecords++;
        long pos = StmTell(fp);
        rc = ReportProgress(lpOption, &rs.wLastProgress, pos < 0 ? 0 : static_cast<DWORD>(pos), rs.dwFileSize);
        if (rc != 0) break;
        if (rs.nRecords == page->dwRecords) break;
    }

    CloseInOutFiles();
    if (rc == 0) ReportProgressEnd(lpOption);
    return rc;
}
