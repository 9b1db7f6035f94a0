// DXF filter: converts an AutoCAD DXF drawing (text or binary, R12 and
// older) into a placeable Windows metafile.
//
// The loader opens the files, recognises the form, reads the drawing into
// memory (pass 1: header, tables, blocks, entities, dxftables.cpp), then
// draws the entity list through the recorder (pass 2, dxfdraw.cpp). This
// file holds the loader, the header test and the group readers of both
// forms.
#include <cmath>
#include <cstring>

#include "dxf.h"

// Recognises a DXF drawing in its text or binary form, splits it into group codes and values, and
// runs the conversion from open to close. QVXLOADDXF opens the files, checks the header, lets
// ReadDXFGroups feed the group handlers of pass 1, then has the picture drawn and the metafile
// finished. The readers share dxfState: NextDXFGroup leaves the code in nGroup, a value reader
// must then consume exactly that group's value, and a reader that meets the end raises fEnd.
// Errors travel as non-zero short codes; the first one ends the passes, while closing and freeing
// still run.
DXFSTATE dxfState;

namespace {

WORD wLastProgress1;  // kept from one conversion to the next

constexpr char kSentinel[] = "AutoCAD Binary DXF";
// Eighteen characters of text and four more bytes; the groups of the binary form start at this
// offset.
constexpr size_t kSentinelSize = 22;

bool SameNoCase(LPCSTR a, LPCSTR b)
{
    for (;; a++, b++) {
        char ca = *a, cb = *b;
        if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 32);
        if (cb >= 'a' && cb <= 'z') cb = static_cast<char>(cb - 32);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

int GetByte()
{
    int c = StmGetc(dxfState.fpIn);
    if (c < 0) dxfState.fEnd = true;
    return c;
}

// One text line through the run-time stream's text mode (which drops the
// CR before the LF): at most 119 characters kept, the rest of a longer line
// dropped. The end of the input before any character is the end.
void ReadLine(void)
{
    DXFSTATE &ds = dxfState;
    if (rt_fgets(ds.szValue, DXF_VALUE, ds.fpIn) == nullptr) {
        ds.fEnd = true;
        ds.szValue[0] = 0;
        return;
    }
    size_t n = std::strlen(ds.szValue);
    if (n > 0 && ds.szValue[n - 1] == '\n') {
        ds.szValue[--n] = 0;
        return;
    }
    // No LF was found: the buffer is full or the input ended. A line of exactly 119 characters
    // still has its LF waiting, and without this loop the next read would return it as an empty
    // line, putting codes and values out of step.
    for (int c = StmGetc(ds.fpIn); c >= 0 && c != '\n'; c = StmGetc(ds.fpIn)) {
    }
    if (n > 0 && ds.szValue[n - 1] == '\r') ds.szValue[--n] = 0;
}

SHORT Atoi16(LPCSTR s) { return rt_atoi(s); }
double Atof(LPCSTR s) { return rt_atof(s); }

// Brings a double into FLOAT range before the cast, which is undefined for values beyond it. A NaN
// is the one value unequal to itself and becomes 0; 1e300 becomes 3.4e38.
FLOAT ToFloat(double v)
{
    if (!(v == v)) return 0;
    if (v > 3.4e38) return 3.4e38f;
    if (v < -3.4e38) return -3.4e38f;
    return static_cast<FLOAT>(v);
}

}  // namespace

bool IsDXFTopLevel(LONG code) { return code == 0 || code == 9; }

// ---------------------------------------------------------------- readers

LONG ReadDXFGroupCode(void)
{
    DXFSTATE &ds = dxfState;
    if (ds.bBinary) {
        int c = GetByte();
        // 0 is also a valid code, so the end of the input shows only in fEnd; NextDXFGroup tests
        // that flag and not the code.
        if (c < 0) return 0;
        if (c != 255) return c;
        // An extended code: the next two bytes.
        int lo = GetByte(), hi = GetByte();
        if (lo < 0 || hi < 0) return 0;
        // Low byte first: 255, 232, 3 gives 232 + 3 * 256 = 1000.
        return lo | (hi << 8);
    }
    ReadLine();
    return Atoi16(ds.szValue);
}

SHORT ReadDXFInt(void)
{
    DXFSTATE &ds = dxfState;
    if (ds.bBinary) {
        int lo = GetByte(), hi = GetByte();
        if (lo < 0 || hi < 0) return 0;
        return static_cast<SHORT>(lo | (hi << 8));
    }
    ReadLine();
    return Atoi16(ds.szValue);
}

namespace {

LONG ReadDXFLong(void)
{
    DXFSTATE &ds = dxfState;
    if (ds.bBinary) {
        BYTE b[4];
        for (BYTE &x : b) {
            int c = GetByte();
            if (c < 0) return 0;
            x = static_cast<BYTE>(c);
        }
        return static_cast<LONG>(GetINTELDWORD(b));
    }
    ReadLine();
    return Atoi16(ds.szValue);
}

}  // namespace

// Returns a pointer to dxfState.fValue, which the next real read overwrites, so a caller must take
// the number before reading on. At the end of the input the value is 0.
FLOAT *ReadDXFDouble(void)
{
    DXFSTATE &ds = dxfState;
    if (ds.bBinary) {
        BYTE b[8];
        for (BYTE &x : b) {
            int c = GetByte();
            if (c < 0) {
                ds.fValue = 0;
                return &ds.fValue;
            }
            x = static_cast<BYTE>(c);
        }
        uint64_t bits = 0;
        for (int i = 7; i >= 0; i--) bits = bits << 8 | b[i];
        double v;
        std::memcpy(&v, &bits, 8);
        ds.fValue = ToFloat(v);
        return &ds.fValue;
    }
    ReadLine();
    ds.fValue = ToFloat(Atof(ds.szValue));
    return &ds.fValue;
}

void ReadDXFString(void)
{
    DXFSTATE &ds = dxfState;
    if (!ds.bBinary) {
        ReadLine();
        return;
    }
    // A NUL ends every string, an empty one too; past 119 characters the
    // rest is dropped.
    int n = 0;
    for (;;) {
        int c = GetByte();
        if (c <= 0) break;
        if (n < DXF_VALUE - 1) ds.szValue[n++] = static_cast<char>(c);
    }
    ds.szValue[n] = 0;
}

// The published value types: 0 string, 2 16-bit integer, 3 32-bit integer,
// 8 real, 1 one byte, 9 a binary chunk, 10 a 64-bit integer.
WORD GetDXFValueType(LONG code)
{
    // Codes outside the ranges below count as strings. In the binary form the type decides how
    // many bytes are consumed, so a wrong row here would make the reader take value bytes for the
    // next group code.
    if (code < 0) return 0;
    if (code <= 9) return 0;
    if (code <= 59) return 8;
    if (code <= 79) return 2;
    if (code >= 90 && code <= 99) return 3;
    if (code >= 100 && code <= 109) return 0;
    if (code >= 110 && code <= 149) return 8;
    if (code >= 160 && code <= 169) return 10;
    if (code >= 170 && code <= 179) return 2;
    if (code >= 210 && code <= 239) return 8;
    if (code >= 270 && code <= 289) return 2;
    if (code >= 290 && code <= 299) return 1;
    if (code >= 370 && code <= 389) return 2;
    if (code >= 400 && code <= 409) return 2;
    if (code >= 420 && code <= 429) return 3;
    if (code >= 440 && code <= 459) return 3;
    if (code >= 460 && code <= 469) return 8;
    if (code == 1004) return 9;
    if (code >= 1010 && code <= 1059) return 8;
    if (code >= 1060 && code <= 1070) return 2;
    if (code == 1071) return 3;
    return 0;
}

// Consumes the value of an unwanted group so that the next read starts at a group code. In the
// text form a value is one line whatever its type. The result is 0 even at the end of the input,
// which the following NextDXFGroup reports as 8.
short SkipDXFValue(LONG code)
{
    DXFSTATE &ds = dxfState;
    WORD type = GetDXFValueType(code);
    if (!ds.bBinary) {
        ReadLine();
        return 0;
    }
    switch (type) {
    case 0: ReadDXFString(); break;
    case 1: GetByte(); break;
    case 2: ReadDXFInt(); break;
    case 3: ReadDXFLong(); break;
    case 8: ReadDXFDouble(); break;
    case 9: {
        int n = GetByte();
        for (int i = 0; i < n && !ds.fEnd; i++) GetByte();
        break;
    }
    case 10: ReadDXFLong(); ReadDXFLong(); break;
    default: break;
    }
    return 0;
}

short NextDXFGroup(void)
{
    DXFSTATE &ds = dxfState;
    ds.nGroup = ReadDXFGroupCode();
    return ds.fEnd ? 8 : 0;
}

// ---------------------------------------------------------------- header test

short IsDXFFile(STREAM fp, BYTE *)
{
    // Its own buffer: only the bytes read count.
    char buf[257];
    if (StmSeek(fp, 0, 0) != 0) return 0;
    size_t got = StmRead(buf, 1, 256, fp);
    if (got == 0) return 0;
    buf[got] = 0;
    if (got >= 18) {
        char head[19];
        std::memcpy(head, buf, 18);
        head[18] = 0;
        if (SameNoCase(head, kSentinel)) return 1;
    }
    // Lines of the text form: 999 comments first, then "0" and "SECTION".
    size_t at = 0;
    auto line = [&](char *out) -> bool {
        if (at >= got) return false;
        size_t n = 0;
        while (at < got && buf[at] != '\n' && buf[at] != '\r') {
            if (n < 80) out[n++] = buf[at];
            at++;
        }
        if (at >= got) return false;  // a line must end inside the bytes read
        out[n] = 0;
        if (buf[at] == '\r' && at + 1 < got && buf[at + 1] == '\n') at++;
        at++;
        return true;
    };
    char code[81], value[81];
    // Each comment takes one round, so up to seven 999 comments may stand before the SECTION pair.
    for (int pairs = 0; pairs < 8; pairs++) {
        if (!line(code)) return 0;
        if (std::strcmp(code, "999") == 0) {
            if (!line(value)) return 0;
            continue;
        }
        if (std::strcmp(code, "  0") != 0 && std::strcmp(code, " 0") != 0 && std::strcmp(code, "0") != 0) return 0;
        if (!line(value)) return 0;
        return SameNoCase(value, "SECTION") ? 1 : 0;
    }
    return 0;
}

// ---------------------------------------------------------------- pass 1

short ReadDXFGroups(void)
{
    DXFSTATE &ds = dxfState;
    STREAM fp = ds.fpIn;
    if (StmSeek(fp, 0, 2) != 0) return 8;
    long size = StmTell(fp);
    if (size < 0) return 8;
    ds.dwFileSize = static_cast<DWORD>(size);
    if (StmSeek(fp, ds.bBinary ? static_cast<long>(kSentinelSize) : 0, 0) != 0) return 8;
    // The first group 0; comments before it are skipped.
    for (;;) {
        if (short rc = NextDXFGroup()) return rc;
        if (ds.nGroup == 0) break;
        if (ds.nGroup != 999) return 350;
        ReadDXFString();
    }
    FILTEROPTION *opt = ds.lpOption;
    // This loop reads a new code itself only after a comment, so the dispatch functions must leave
    // the next code in nGroup, or -99 when the drawing is complete.
    for (;;) {
        short rc;
        if (ds.nGroup == -99) return 0;
        if (ds.nGroup == 0) rc = DispatchDXFKeyword();
        else if (ds.nGroup == 9) rc = DispatchDXFHeaderVariable();
        else if (ds.nGroup == 999) {
            ReadDXFString();
            rc = NextDXFGroup();
        } else
            rc = 350;
        if (rc != 0) return rc;
        if (ds.nGroup != -99 && ds.fEnd) return 8;
        if (opt != nullptr && opt->Disp != nullptr && ds.dwFileSize != 0) {
            uint64_t pos = static_cast<DWORD>(StmTell(fp));
            // With start 0, end 50 and half of the file read the value is 25. The 64-bit position
            // keeps the product from overflowing in large files.
            WORD value = static_cast<WORD>(opt->start + pos * static_cast<WORD>(opt->end - opt->start) / ds.dwFileSize);
            if (value != wLastProgress1) {
                wLastProgress1 = value;
                if (short stop = opt->Disp(static_cast<short>(value))) return stop;
            }
        }
    }
}

namespace {

short OpenDXFFiles(LPSTR szInFile, LPSTR szOutFile)
{
    DXFSTATE &ds = dxfState;
    short rc = OpenInOutFiles(szInFile, szOutFile);
    if (rc != 0) return rc;
    ds.fpIn = bmpState.fpIn;
    char head[kSentinelSize + 1] = {};
    size_t got = StmRead(head, 1, kSentinelSize, ds.fpIn);
    // Cuts the bytes read down to the 18 characters of the sentinel text; without this the bytes
    // behind it could make the comparison fail.
    head[18] = 0;
    if (got >= 18 && SameNoCase(head, kSentinel)) {
        ds.bBinary = 1;
        return 0;
    }
    // The text form: lines are read with their CR dropped, positions stay
    // file offsets.
    ds.bBinary = 0;
    StmClose(bmpState.fpIn);
    // Both copies of the handle are cleared before the name checks, so a return from here leaves
    // no closed stream for CloseInOutFiles to close again.
    bmpState.fpIn = ds.fpIn = nullptr;
    if (szInFile[0] == 0) return 10;
    char name[QVX_PATHMAX];
    size_t len = strnlen(szInFile, QVX_PATHMAX);
    if (len >= QVX_PATHMAX) return 10;
    std::memcpy(name, szInFile, len + 1);
    bmpState.fpIn = ds.fpIn = StmOpen(name, "rt");
    return ds.fpIn != nullptr ? 0 : 10;
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADDXF(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    DXFSTATE &ds = dxfState;
    ds.lpOption = lpOption;
    mfState.lpOption = lpOption;
    if (lpOption != nullptr) {
        lpOption->dwOption = 1;
        ParseCmdLineOptions(lpOption);
    }
    // Cleared before the files are opened, because FreeDXFAll runs on every path, also when the
    // open fails and InitDXFColours is never reached.
    ds.lpRoot = ds.lpCurrent = ds.lpEntity = ds.lpOrphan = nullptr;
    ds.lpLineTypes = nullptr;
    ds.lpLayers = nullptr;
    ds.dwBlocks = 0;
    ds.fEnd = false;

    short rc = OpenDXFFiles(szInFile, szOutFile);
    WORD wEnd = 0;
    bool haveDisp = lpOption != nullptr && lpOption->Disp != nullptr;
    if (rc == 0) {
        wmfState.fpOut = bmpState.fpOut;
        if (!IsDXFFile(ds.fpIn, nullptr)) rc = 350;
    }
    if (rc == 0 && StmSeek(ds.fpIn, 0, 0) != 0) rc = 8;
    if (rc == 0) {
        if (haveDisp) {
            wEnd = lpOption->end;
            // Pass 1 reports in the first half of the range and pass 2 in the second: 0 to 100
            // becomes 0 to 50 here and 50 to 100 before drawing.
            lpOption->end = static_cast<WORD>(static_cast<WORD>(lpOption->start + lpOption->end) / 2);
        }
        rc = MFBeginMetafile(1);
        // Writes records and resets the header settings, so it must follow MFBeginMetafile and
        // precede the pass that fills those settings.
        if (rc == 0) rc = InitDXFColours();
        if (rc == 0) rc = ReadDXFGroups();
    }
    if (rc == 0) {
        if (haveDisp) {
            lpOption->start = lpOption->end;
            lpOption->end = wEnd;
        }
        rc = DrawDXFPicture();
    }
    if (rc == 0) {
        FinishDXFExtents();
        rc = MFEndMetafile(1);
    }
    short rcClose = CloseInOutFiles();
    // A failed close counts only when all else succeeded; an earlier error keeps its own code.
    if (rc == 0 && rcClose != 0) rc = 13;
    wmfState.fpOut = nullptr;
    FreeDXFAll();
    if (rc == 0 && haveDisp) ReportProgressEnd(lpOption);
    return rc;
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsDXFFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    OptiMemStart();
    short rc = QVXLOADDXF(szInFile, szOutFile, lpOption);
    OptiMemEnd();
    return rc;
}
