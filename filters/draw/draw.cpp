// Micrografx DRAW filter: converts a DRAW drawing into a placeable Windows
// metafile in two phases. The read phase walks the file's records and builds
// a tree of drawing objects; the emit phase writes the tree between the
// frame the recorder writes (MFBeginMetafile, MFEndMetafile).
#include <cstring>

#include "draw.h"

DRAWSTATE drawState;

namespace {

const BYTE kDRAWHeader[5] = {0x01, 0xFF, 0x01, 0x04, 0x03};

SHORT RunDRAWConversion(void)
{
    DRAWSTATE &ds = drawState;
    STREAM in = bmpState.fpIn;
    ds.fpIn = in;
    BYTE head[32];
    std::memset(head, 0, sizeof head);
    size_t got = StmRead(head, 1, sizeof head, in);
    if (got < 20) return got == 0 ? 16 : 350;
    if (!IsDRAWFile(in, head)) return 350;
    if (StmSeek(in, 0, 0) != 0) return 8;

    InitDRAWState();
    if (SHORT rc = MFBeginMetafile(1)) return rc;
    SHORT rc = ReadDRAWRecords();
    if (rc == 0) {
        ds.nDepth = -1;
        ds.dwEmitted = 0;
        g2State.nTotal = 0;
        FILTEROPTION *opt = ds.lpOption;
        if (opt != nullptr && opt->Disp != nullptr) {
            opt->start = static_cast<short>(ds.wMid);
            opt->end = static_cast<short>(ds.wEnd);
            CountObjects(ds.lpRoot != nullptr ? &ds.lpRoot->obj : nullptr);
        }
        rc = EmitDRAWObjects(ds.lpRoot);
    }
    FreeDRAWObjects(ds.lpRoot);
    ds.lpRoot = ds.lpAnchor = ds.lpCurrent = nullptr;
    if (ds.dwDRAWMaxRecord > wmfState.dwMaxRecord) wmfState.dwMaxRecord = ds.dwDRAWMaxRecord;
    if (rc == 0) rc = MFEndMetafile(1);
    return rc;
}

}  // namespace

short IsDRAWFile(STREAM, BYTE *lpHeader)
{
    if (lpHeader == nullptr) return 0;
    return std::memcmp(lpHeader, kDRAWHeader, sizeof kDRAWHeader) == 0 ? 1 : 0;
}

extern "C" QVXEXPORT short QVXLOADDRAW(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    DRAWSTATE &ds = drawState;
    ds.lpOption = lpOption;
    mfState.lpOption = lpOption;
    ParseCmdLineOptions(lpOption);
    if (lpOption != nullptr) lpOption->dwOption = 1;
    if (lpOption != nullptr && lpOption->Disp != nullptr) {
        ds.wEnd = static_cast<WORD>(lpOption->end);
        ds.wMid = static_cast<WORD>((static_cast<WORD>(lpOption->start) + static_cast<WORD>(lpOption->end)) / 2);
        lpOption->end = static_cast<short>(ds.wMid);
    }

    short rc = OpenInOutFiles(szInFile, szOutFile);
    if (rc == 0) {
        wmfState.fpOut = bmpState.fpOut;
        rc = RunDRAWConversion();
        FreeDRAWFaces();
        // A close that fails loses what the stream still buffered.
        short rcClose = CloseInOutFiles();
        if (rc == 0 && rcClose != 0) rc = 13;
    }
    wmfState.fpOut = nullptr;
    ds.fpIn = nullptr;
    if (rc == 0) ReportProgressEnd(lpOption);
    return rc;
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsDRAWFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADDRAW(szInFile, szOutFile, lpOption);
}
