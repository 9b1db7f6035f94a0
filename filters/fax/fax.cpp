// Fax filter: converts a fax page (CCITT Group 3 one-dimensional coding, 1728
// pixels wide) into a 1-bit BMP file.
//
// The loader tells a Frecom file and a records file ("FAX" first) by their
// content; any other file is of the type the host selects with the low word
// of dwOption, which says how many header bytes stand before the coding.
#include <cstring>
#include <strings.h>

#include "fax.h"

FAXSTATE faxState;

const FAXTYPE FaxTypes[FAX_TYPES] = {
    {"FAX", "CCITT Group III Fax", "M"}, {"000", "Frecom Fax/9600", "M"}, {"OAZ", "OAZ Fax Board", "M"},
    {"PCX", "Intel FAX Board", "M"},     {"TIF", "GammaLink", "M"},       {"RIC", "Ricoh FAXNET", "M"},
    {"XFX", "JetFAX", "M"},              {"JT", "JT FAX", "M"},           {"IMG", "IMAVOX TurboFax", "M"},
};

namespace {

constexpr size_t FAX_PROBE = 1024;

bool IsFrecomFax(const BYTE *p, size_t n)
{
    return n > 116 && strncasecmp(reinterpret_cast<const char *>(p) + 104, "FRECOM FAX96", 12) == 0 && p[116] == 0;
}

bool IsFaxHeaderFile(const BYTE *p, size_t n)
{
    return n >= 3 && strncasecmp(reinterpret_cast<const char *>(p), "FAX", 3) == 0;
}

// The type of the selected row's extension; 350 when it names none.
short TypeOfExtension(const char *lpExt, WORD &wType)
{
    static const struct {
        const char *ext;
        WORD type;
    } known[] = {{"OAZ", FAX_TYPE_OAZ}, {"XFX", FAX_TYPE_XFX}, {"JT", FAX_TYPE_JT},
                 {"MH", FAX_TYPE_MH},   {"RIC", FAX_TYPE_RIC}, {"FAX", FAX_TYPE_FAX}};
    for (const auto &k : known) {
        if (strcasecmp(lpExt, k.ext) == 0) {
            wType = k.type;
            return 0;
        }
    }
    return 350;
}

short ConvertFaxFile()
{
    FAXSTATE &f = faxState;
    STREAM fp = bmpState.fpIn;
    if (StmSeek(fp, 0, 2) != 0) return 7;
    long size = StmTell(fp);
    if (size < 0 || StmSeek(fp, 0, 0) != 0) return 7;
    f.dwFileSize = static_cast<DWORD>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);

    BYTE probe[FAX_PROBE] = {};
    size_t got = StmRead(probe, 1, sizeof probe, fp);
    if (got == 0) return 8;
    if (IsFrecomFax(probe, got)) {
        f.wType = FAX_TYPE_FRECOM;
    } else if (IsFaxHeaderFile(probe, got)) {
        f.wType = FAX_TYPE_RECORDS;
    } else {
        // The low word of dwOption picks a row; no record is row 0.
        DWORD row = f.lpOption != nullptr ? (f.lpOption->dwOption & 0xFFFF) : 0;
        if (row >= FAX_TYPES) return 350;
        short rc = TypeOfExtension(FaxTypes[row].lpExtension, f.wType);
        if (rc != 0) return rc;
    }
    if (f.wType == FAX_TYPE_RECORDS) return DecodeFaxRecords();
    f.dwHeaderSkip = FaxHeaderSkip(f.wType);
    return DecodeFaxFile();
}

}  // namespace

DWORD FaxHeaderSkip(WORD wType)
{
    switch (wType) {
    case FAX_TYPE_FRECOM: case FAX_TYPE_OAZ: case FAX_TYPE_XFX: return 1024;
    case FAX_TYPE_JT: return 8;
    case FAX_TYPE_MH: return 6;
    case FAX_TYPE_RIC: return 256;
    default: return 0;
    }
}

extern "C" QVXEXPORT short QVXLOADFAX(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    std::memset(&faxState, 0, sizeof faxState);
    faxState.lpOption = lpOption;
    // The records path reports no end of its own; the page path reports
    // Disp(end) through the run of the conversion.
    short rc = ConvertInOutFiles(szInFile, szOutFile, nullptr, ConvertFaxFile);
    if (rc == 0 && faxState.wType != FAX_TYPE_RECORDS) ReportProgressEnd(lpOption);
    return rc;
}

// Every file is offered to this filter: hosts choose it by extension.
extern "C" QVXEXPORT short QVXISMYFILE(LPSTR) { return 1; }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADFAX(szInFile, szOutFile, lpOption);
}
