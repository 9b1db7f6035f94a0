// CGM filter: converts a binary Computer Graphics Metafile into a placeable
// Windows metafile.
//
// The loader opens input and output (virtual files, so memory files work
// both ways), starts the metafile through the recorder, reads and draws one
// element at a time (cgmread.cpp and the handlers), then ends the file with
// its own routines: the window comes from the extents the primitives
// widened, and the placeholders written at BEGIN METAFILE become the
// background rectangle.
#include <cstdlib>
#include <cstring>

#include "cgm.h"

CGMSTATE cgmState;

namespace {

WORD wLastProgress;  // kept from one conversion to the next

SHORT Abs16(LONG v) { return static_cast<SHORT>(v < 0 ? -v : v); }

// The margin of one axis, as 16-bit values. Ends that grow the other way
// (x2 below x1) get the same margin outward, reckoned from their span.
void AddMargin(SHORT &a, SHORT &b)
{
    if (a < b) {
        SHORT m = static_cast<SHORT>(static_cast<SHORT>(b - a) / 250 + 1);
        WORD span = static_cast<WORD>((b + m + 1) - (a - m));
        if (span > 0x7FFF) m = static_cast<SHORT>((0x7FFE - static_cast<SHORT>(b - a)) / 2);
        a = static_cast<SHORT>(a - m);
        b = b < 0x7FFE - m ? static_cast<SHORT>(b + m + 1) : SHORT{0x7FFF};
    } else {
        SHORT m = static_cast<SHORT>(static_cast<SHORT>(a - b) / 250 + 1);
        WORD span = static_cast<WORD>((a + m) - (b - m - 1));
        if (span > 0x7FFF) m = static_cast<SHORT>((0x7FFE - static_cast<SHORT>(a - b)) / 2);
        a = static_cast<SHORT>(a + m);
        b = static_cast<SHORT>(b - m - 1);
    }
}

// The background's records, written over those that begin and BEGIN
// METAFILE left at dwSaveDCPos: the same kinds and sizes.
constexpr DWORD CGM_BEGIN_RECORDS = 6 + 2 * (24 + 22 + 64) + 8 + 8;

}  // namespace

short EndCGMRecords(STREAM fp)
{
    short rc = MFDeleteDefaultObjects();
    if (rc == 0 && WMFWriteRecordHead(fp, 3, META_EOF)) rc = 13;
    return rc;
}

short FinishCGMPicture(void)
{
    CGMSTATE &cs = cgmState;
    STREAM fp = wmfState.fpOut;
    if (mfState.dwMetaHeaderPos == MF_PLACEABLE_SIZE) {
        LONG w = std::labs(static_cast<LONG>(cs.x2) - cs.x1), h = std::labs(static_cast<LONG>(cs.y2) - cs.y1);
        LONG right = w, bottom = h;
        if (w > 16000 || h > 16000) {
            LONG d = ((w > h ? w : h) + 15900) / 16000;
            right = w / d;
            bottom = h / d;
        }
        BYTE p[MF_PLACEABLE_SIZE];
        std::memset(p, 0, sizeof p);
        SetINTELDWORD(p + 0, 0x9AC6CDD7);
        SetINTELWORD(p + 10, static_cast<WORD>(right));
        SetINTELWORD(p + 12, static_cast<WORD>(bottom));
        WORD dpi = cs.lpOption != nullptr && cs.lpOption->dpi != 0 ? cs.lpOption->dpi : 1440;
        SetINTELWORD(p + 14, dpi);
        WORD sum = 0;
        for (int i = 0; i < 10; i++) sum ^= GetINTELWORD(p + 2 * i);
        SetINTELWORD(p + 20, sum);
        if (StmSeek(fp, 6, 0) != 0) return 11;
        if (WMFPutBytes(fp, p + 6, MF_PLACEABLE_SIZE - 6)) return 13;
    }
    if (cs.wProducer == 1 || cs.wProducer == 2) {
        if (cs.x1 < 0) cs.x1 = 0;
        if (cs.y1 < 0) cs.y1 = 0;
    }
    AddMargin(cs.x1, cs.x2);
    AddMargin(cs.y1, cs.y2);
    SHORT xOrg = cs.x1, xExt = static_cast<SHORT>(cs.x2 - cs.x1), yOrg, yExt;
    if (cs.wYDir == 1) {
        yOrg = cs.y2;
        yExt = static_cast<SHORT>(-Abs16(static_cast<LONG>(cs.y2) - cs.y1));
    } else {
        yOrg = cs.y1;
        yExt = Abs16(static_cast<LONG>(cs.y2) - cs.y1);
    }
    cs.xCorner1 = xOrg;
    cs.yCorner1 = yOrg;
    cs.xCorner2 = static_cast<SHORT>(xOrg + xExt);
    cs.yCorner2 = static_cast<SHORT>(yOrg + yExt);
    if (StmSeek(fp, static_cast<long>(mfState.dwWindowOrgPos), 0) != 0) return 11;
    if (short rc = MFSetWindowOrg(xOrg, yOrg)) return rc;
    if (StmSeek(fp, static_cast<long>(mfState.dwWindowExtPos), 0) != 0) return 11;
    if (short rc = MFSetWindowExt(xExt, yExt)) return rc;
    if (StmSeek(fp, static_cast<long>(mfState.dwMetaHeaderPos + 12), 0) != 0) return 11;
    if (WMFPutDWord(fp, wmfState.dwMaxRecord)) return 13;
    return 0;
}

short WriteCGMBackground(void)
{
    CGMSTATE &cs = cgmState;
    if (cs.wProducer == 6 || !cs.fPlaceholders) return 0;
    STREAM fp = wmfState.fpOut;
    if (StmSeek(fp, static_cast<long>(mfState.dwSaveDCPos), 0) != 0) return 11;
    if (short rc = MFSaveDC()) return rc;
    LOGPEN pen{5, 0, 0, cs.crBackground};
    LOGBRUSH brush{static_cast<WORD>(cs.fBackgroundFill ? 0 : 1), cs.crBackground,
                   static_cast<WMFHATCH>(static_cast<WORD>(mfState.lbDefault.lbHatch))};
    for (SHORT base = 0; base <= 3; base = static_cast<SHORT>(base + 3)) {
        if (short rc = MFCreatePenIndirect(pen, base)) return rc;
        if (short rc = MFCreateBrushIndirect(brush, static_cast<SHORT>(base + 1))) return rc;
        if (short rc = MFCreateFontIndirect(mfState.lfDefault, static_cast<SHORT>(base + 2))) return rc;
    }
    if (short rc = MFSetBkMode(fp, 1)) return rc;
    if (short rc = MFSetROP2(fp, 13)) return rc;
    if (short rc = MFRectangle(fp, cs.xCorner1, cs.yCorner1, cs.xCorner2, cs.yCorner2)) return rc;
    return MFSetBkColor(fp, cs.crBackground);
}

short WriteCGMHeaderSizes(STREAM fp)
{
    if (StmSeek(fp, 0, 2) != 0) return 11;
    long end = StmTell(fp);
    if (end < 0) return 13;
    DWORD words = (static_cast<DWORD>(end) - mfState.dwMetaHeaderPos) / 2;
    if (StmSeek(fp, static_cast<long>(mfState.dwMetaHeaderPos + 6), 0) != 0) return 11;
    if (WMFPutDWord(fp, words) || WMFPutWord(fp, wmfState.nObjects)) return 13;
    FreeCGMPatterns();
    return 0;
}

// Whether BEGIN METAFILE's placeholders land right after the records that
// begin wrote: the background is only ever written over those.
bool CGMPlaceholdersInPlace(void)
{
    return static_cast<DWORD>(StmTell(wmfState.fpOut)) == mfState.dwSaveDCPos + CGM_BEGIN_RECORDS;
}

namespace {

short RunCGMConversion(void)
{
    CGMSTATE &cs = cgmState;
    STREAM in = bmpState.fpIn;
    if (!IsCGMFile(in, nullptr)) return 350;
    if (StmSeek(in, 0, 2) != 0) return 7;
    long size = StmTell(in);
    if (size < 0 || StmSeek(in, 0, 0) != 0) return 7;
    cs.dwFileSize = static_cast<DWORD>(size);
    if (short rc = MFBeginMetafile(1)) return rc;
    if (short rc = InitCGMState()) return rc;
    FILTEROPTION *opt = cs.lpOption;
    for (;;) {
        short r = ReadCGMElement();
        if (r == 6) break;
        if (r != 0) return r;
        if (opt != nullptr && opt->Disp != nullptr && cs.dwFileSize != 0) {
            DWORD pos = static_cast<DWORD>(StmTell(in));
            WORD value = static_cast<WORD>(opt->start + pos * static_cast<DWORD>(opt->end - opt->start) / cs.dwFileSize);
            if (value != wLastProgress) {
                wLastProgress = value;
                if (short stop = opt->Disp(static_cast<short>(value))) return stop;
            }
        }
    }
    STREAM fp = wmfState.fpOut;
    if (short rc = EndCGMRecords(fp)) return rc;
    if (short rc = FinishCGMPicture()) return rc;
    if (short rc = WriteCGMBackground()) return rc;
    return WriteCGMHeaderSizes(fp);
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADCGM(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    CGMSTATE &cs = cgmState;
    cs.lpOption = lpOption;
    mfState.lpOption = lpOption;
    ParseCmdLineOptions(lpOption);
    if (lpOption != nullptr) lpOption->dwOption |= 1;
    wIntelOrder = 0;

    cs.lpParams = static_cast<BYTE *>(SupAlloc(CGM_PARAMBUFFER));
    if (cs.lpParams == nullptr) return 64;
    cs.dwCapacity = CGM_PARAMBUFFER;
    cs.dwParamLength = 0;

    short rc = OpenInOutFiles(szInFile, szOutFile);
    if (rc == 0) {
        wmfState.fpOut = bmpState.fpOut;
        rc = RunCGMConversion();
        FreeCGMPatterns();
        // A failed conversion hands no part of a picture back through a
        // memory-file descriptor: its block is freed at the close.
        MEMFILEDESC *desc = nullptr;
        WORD wFree = 0;
        if (rc != 0 && bmpState.fpOut != nullptr && (bmpState.fpOut->dwMode & VF_MEMORY)) {
            desc = static_cast<MEMFILEDESC *>(bmpState.fpOut->lpName);
            wFree = desc->fFree;
            desc->fFree = 1;
        }
        short rcClose = CloseInOutFiles();
        if (desc != nullptr) desc->fFree = wFree;
        if (rc == 0 && rcClose != 0) rc = 13;
    }
    wmfState.fpOut = nullptr;
    SupFree(cs.lpParams);
    cs.lpParams = nullptr;
    cs.dwCapacity = 0;
    if (rc == 0) ReportProgressEnd(lpOption);
    return rc;
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsCGMFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADCGM(szInFile, szOutFile, lpOption);
}
