// Face-name tables and the TrueType test, shared by both writer generations
// and the writers that borrow their record layer.
//
// A face name from a display list ("Helvetica-Bold", "tms rmn", "h") is
// looked up in a table of {name, pitch and family, Windows face}; the plain
// tables name the raster faces of Windows 3.0, the TrueType table the
// outline faces of Windows 3.1, used when TrueType is switched on in WIN.INI.
#include <cstring>

#include "wmfrec.h"

// The first generation's faces, TrueType off.
const FACEMAP PicPlainFaceMap[] = {
    {"systemFont", 0x10, "System"},
    {"system", 0x10, "System"},
    {"times", 0x10, "Times Roman"},
    {"tms rmn", 0x10, "Times Roman"},
    {"helvetica", 0x20, "Helvetica"},
    {"helv", 0x20, "Helvetica"},
    {"courier", 0x30, "Courier"},
    {"symbol", 0x50, "Symbol"},
    {nullptr, 0, nullptr},
};

// The second generation's faces (also the Ami Pro drawing writer's), TrueType off.
const FACEMAP PlainFaceMap[] = {
    {"systemFont", 0x30, "System"},
    {"system", 0x30, "System"},
    {"times", 0x10, "Tms rmn"},
    {"tms rmn", 0x10, "Tms rmn"},
    {"helvetica", 0x30, "Helvetica"},
    {"helv", 0x30, "Helv"},
    {"courier", 0x30, "Courier"},
    {"symbol", 0x30, "Symbol"},
    {nullptr, 0, nullptr},
};

// Every writer's faces when TrueType is on.
const FACEMAP TrueTypeFaceMap[] = {
    {"times", 0x10, "Times New Roman"},
    {"tms rmn", 0x10, "Times New Roman"},
    {"Times New Roman", 0x10, "Times New Roman"},
    {"Arial", 0x30, "Arial"},
    {"helvetica", 0x30, "Arial"},
    {"helv", 0x30, "Arial"},
    {"Courier New", 0x30, "Courier New"},
    {"courier", 0x30, "Courier New"},
    {"symbol", 0x10, "Symbol"},
    {nullptr, 0, nullptr},
};

// TrueType exists from Windows 3.10 on; the version word has the major
// number in its low byte and the minor number in its high byte, and is
// compared as it stands.
SHORT IsTrueTypeEnabled(void)
{
    WORD wVersion = static_cast<WORD>(GetVersion() & 0xFFFF);
    if (wVersion <= 0x0A02) return 0;
    return static_cast<SHORT>(GetProfileInt("TrueType", "TTEnable", 0));
}

namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The first n characters of a and b agree, ASCII letters in either case.
bool SamePrefix(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

// Copies a face name into a LOGFONT face buffer, zero-padded and always
// terminated.
void CopyFace(LPSTR dst, LPCSTR src)
{
    char buf[LF_FACESIZE] = {};
    size_t n = std::strlen(src);
    if (n > LF_FACESIZE - 1) n = LF_FACESIZE - 1;
    std::memcpy(buf, src, n);
    std::memcpy(dst, buf, LF_FACESIZE);
}

}  // namespace

void MapFaceNameIn(const FACEMAP *lpPlain, LPCSTR face, SHORT *pitchAndFamily, LPSTR windowsFace, SHORT trueType,
                   SHORT wholeName)
{
    const FACEMAP *table = trueType ? TrueTypeFaceMap : lpPlain;
    size_t len = std::strlen(face);
    for (const FACEMAP *row = table; row->lpszName != nullptr; row++) {
        // A face that a row's name starts with, or that starts with a row's
        // name, takes that row: "h" and "Helvetica-Narrow" are Helvetica.
        // With wholeName only the whole name matches, so that "helv" can
        // find its own row after "helvetica".
        size_t rowLen = std::strlen(row->lpszName);
        size_t n = len < rowLen ? len : rowLen;
        if (wholeName && len != rowLen) continue;
        if (SamePrefix(face, row->lpszName, n)) {
            *pitchAndFamily = static_cast<SHORT>(row->wPitchAndFamily);
            CopyFace(windowsFace, row->lpszWindowsFace);
            return;
        }
    }
    CopyFace(windowsFace, trueType ? "Arial" : face);
    *pitchAndFamily = 0x30;
}
