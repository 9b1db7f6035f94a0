// The entry template, the switch parser and the progress convention.
#include <cstring>

#include "qvxsup.h"

short IsMyFileTemplate(LPSTR szInFile, ISFILEPROC lpfnTest)
{
    // The name is copied into the library's own buffer before it is opened;
    // a memory-file descriptor is never a file of ours.
    static char szName[QVX_PATHMAX];
    static BYTE header[32];
    if (szInFile == nullptr || szInFile[0] == 0) return 0;
    size_t len = strnlen(szInFile, QVX_PATHMAX);
    if (len >= QVX_PATHMAX) return 0;
    std::memcpy(szName, szInFile, len + 1);

    STREAM fp = StmOpen(szName, "rb");
    if (fp == nullptr) return 0;
    std::memset(header, 0, sizeof header);
    size_t got = StmRead(header, 1, sizeof header, fp);
    short result = 0;
    if (got >= 20) result = lpfnTest(fp, header);
    StmClose(fp);
    return result;
}

short ParseCmdLineOptions(FILTEROPTION *lpOption)
{
    if (lpOption == nullptr || lpOption->CmdLine[0] == 0) return 0;
    const char *p = lpOption->CmdLine;
    const char *end = p + strnlen(p, sizeof lpOption->CmdLine);
    while (p < end && *p == ' ') p++;
    while (p < end) {
        char c = *p++;
        if (c != '-' && c != '/') continue;
        if (p >= end) break;
        switch (*p++) {
        case 'P': case 'p': case 'W': case 'w':
            lpOption->dwOption |= 1;
            break;
        case 'V': case 'v':
            if (lpOption->start == 0 && lpOption->end == 0) {
                lpOption->start = 0;
                lpOption->end = 100;
            }
            break;
        default:
            break;
        }
    }
    return 0;
}

short ReportProgress(FILTEROPTION *lpOption, WORD *lpwLast, DWORD i, DWORD n)
{
    if (lpOption == nullptr || lpOption->Disp == nullptr || n == 0) return 0;
    WORD range = static_cast<WORD>(lpOption->end - lpOption->start);
    // 64 bits: a count of units above 65536 must not wrap the product.
    DWORD step = static_cast<DWORD>(static_cast<uint64_t>(range) * i / n);
    WORD value = static_cast<WORD>(lpOption->start + step);
    if (value == *lpwLast) return 0;
    *lpwLast = value;
    return lpOption->Disp(static_cast<short>(value));
}

void ReportProgressEnd(FILTEROPTION *lpOption)
{
    if (lpOption != nullptr && lpOption->Disp != nullptr) lpOption->Disp(static_cast<short>(lpOption->end));
}
