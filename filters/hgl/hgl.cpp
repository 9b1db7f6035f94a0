// HP-GL filter QVXIHGL: the loader, the file test and the exports.
//
// The loader opens the input and the output, tests the file, parses it into
// a second-generation display list over the lower half of the progress
// range, writes the list over the upper half and frees it. QVXIMPORTFILTER
// runs the loader between OPTIMEM's start and end.
#include <cstring>

#include "hgl.h"

namespace {

bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

SHORT Min16(SHORT a, SHORT b) { return a < b ? a : b; }
SHORT Max16(SHORT a, SHORT b) { return a > b ? a : b; }

// A y-down picture (IP with y2 below y1) shows an arc record's sweep the
// other way round: arcs and wedges exchange their start and end there.
void OrientArcs(DRAWOBJECT *list)
{
    if (g2State.fYUp != 0) return;
    for (DRAWOBJECT *node = list; node != nullptr; node = node->lpNext) {
        if (node->bKind == DK_ARC || node->bKind == DK_PIE) {
            G2POINT p = node->arc.ptStart;
            node->arc.ptStart = node->arc.ptEnd;
            node->arc.ptEnd = p;
        }
    }
}

}  // namespace

short IsHPGLFile(STREAM fp, BYTE *)
{
    BYTE buf[1024 + 1];
    if (StmSeek(fp, 0, 0) != 0) return 0;
    size_t n = StmRead(buf, 1, 1024, fp);
    if (n == 0) return 0;
    buf[n] = 0;
    size_t i = 0;
    bool found = false;
    while (!found && i < n && buf[i] != 0) {
        while (i < n && !IsLetter(buf[i])) i++;
        if (i >= n) return 0;
        if (IsLetter(buf[i + 1])) {
            char pair[2] = {static_cast<char>(buf[i]), static_cast<char>(buf[i + 1])};
            if (FindSniffMnemonic(pair) >= 0) {
                found = true;
                i += 2;
            } else {
                i += 1;
            }
        } else {
            i += 1;
        }
    }
    if (i > n || buf[i] == 0) return 0;
    return 1;
}

extern "C" QVXEXPORT short QVXLOADHPGL(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    g2State.lpOption = lpOption;
    if (lpOption != nullptr) lpOption->dwOption = 1;
    ParseCmdLineOptions(lpOption);
    bool disp = lpOption != nullptr && lpOption->Disp != nullptr;

    DRAWOBJECT *list = nullptr;
    short rc = OpenInOutFiles(szInFile, szOutFile);
    if (rc != 0) return rc;
    if (!IsHPGLFile(bmpState.fpIn, nullptr)) rc = 350;
    if (rc == 0 && StmSeek(bmpState.fpIn, 0, 0) != 0) rc = 11;
    if (rc == 0) rc = InitHPGLState();
    WORD savedEnd = 0;
    if (rc == 0 && disp) {
        savedEnd = lpOption->end;
        lpOption->end = static_cast<WORD>(lpOption->start + (static_cast<WORD>(lpOption->end - lpOption->start) >> 1));
    }
    if (rc == 0) rc = ParseHPGL(bmpState.fpIn, &list);
    if (rc == 0) {
        if (disp) {
            lpOption->start = lpOption->end;
            lpOption->end = savedEnd;
        }
        // A list without nodes gets the extents of this conversion's IP, else
        // the default P1/P2 rectangle.
        if (!hglState.fExtents) SetMetafileExtents(80, 320, 10080, 7520);
        OrientArcs(list);
        rc = WriteMetafile(bmpState.fpOut, list);
    }
    // The output's last bytes are written by its close: a failed close lost them.
    if (bmpState.fpOut != nullptr && StmClose(bmpState.fpOut) != 0 && rc == 0) rc = 13;
    bmpState.fpOut = nullptr;
    if (bmpState.fpIn != nullptr) StmClose(bmpState.fpIn);
    bmpState.fpIn = nullptr;
    FreeObjectList(list);
    hglState.lpHead = hglState.lpTail = nullptr;
    if (rc == 0 && disp) lpOption->Disp(static_cast<short>(lpOption->end));
    return rc;
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsHPGLFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    OptiMemStart();
    short rc = QVXLOADHPGL(szInFile, szOutFile, lpOption);
    OptiMemEnd();
    return rc;
}

// Widens the picture extents with the scaling points of an IP: the first IP
// of a conversion sets them.
void WidenHPGLExtents(SHORT x1, SHORT y1, SHORT x2, SHORT y2)
{
    SHORT l = Min16(x1, x2), t = Min16(y1, y2), r = Max16(x1, x2), b = Max16(y1, y2);
    if (!hglState.fExtents) {
        SetMetafileExtents(l, t, r, b);
        hglState.fExtents = 1;
        return;
    }
    SetMetafileExtents(Min16(g2State.minX, l), Min16(g2State.minY, t), Max16(g2State.maxX, r), Max16(g2State.maxY, b));
}
