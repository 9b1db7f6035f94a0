// Version and mode flags, the profile file, temporary file names, segment
// locks, the display palette, and the test hooks of the platform layer.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform_state.h"
#include "qvxhooks.h"
#include "qvxplat.h"

// Keeps the state of the platform layer in one static object, which the hooks write and the query
// calls read at each use, so a hook's change takes effect at once. The write and seek allowances
// are spent from that same object, while its memory totals survive a reset. Profile lookups and
// temporary names depend on environment variables instead. Bitmaps made here are heap blocks that
// record only a size; their depth comes from the shared state at the moment they are queried.
PlatformState &Plat()
{
    static PlatformState state;
    return state;
}

size_t PlatAllowWrite(size_t cb)
{
    PlatformState &st = Plat();
    // A negative allowance means no limit and is not charged. Otherwise the grant may be short:
    // with 10 left, three requests of 8 get 8, 2 and 0.
    if (st.cbWritesLeft < 0) return cb;
    size_t n = cb < static_cast<size_t>(st.cbWritesLeft) ? cb : static_cast<size_t>(st.cbWritesLeft);
    st.cbWritesLeft -= static_cast<long>(n);
    return n;
}

bool PlatAllowSeek()
{
    PlatformState &st = Plat();
    if (st.nSeeksLeft < 0) return true;
    // Zero has to stay zero, because counting down to -1 would switch the limit off.
    if (st.nSeeksLeft == 0) return false;
    st.nSeeksLeft--;
    return true;
}

void QvxHookReset(void)
{
    PlatformState &st = Plat();
    // Blocks allocated before the reset are still live and are subtracted when they are freed, so
    // clearing these totals would make the unsigned counts wrap.
    size_t used = st.cbInUse, blocks = st.nBlocks;
    st = PlatformState();
    st.cbInUse = used;
    st.nBlocks = blocks;
}

void QvxHookSetMemoryLimit(size_t cbAvailable) { Plat().cbLimit = cbAvailable; }
size_t QvxHookMemoryInUse(void) { return Plat().cbInUse; }
size_t QvxHookBlocksInUse(void) { return Plat().nBlocks; }
void QvxHookSetWinFlags(DWORD dwFlags) { Plat().dwWinFlags = dwFlags; }
void QvxHookSetVersion(DWORD dwVersion) { Plat().dwVersion = dwVersion; }
void QvxHookFailWritesAfter(long cbAllowed) { Plat().cbWritesLeft = cbAllowed < 0 ? -1 : cbAllowed; }
void QvxHookFailSeeksAfter(long nAllowed) { Plat().nSeeksLeft = nAllowed < 0 ? -1 : nAllowed; }

void QvxHookSetDisplay(int nBitsPerPixel, bool fHasPalette)
{
    Plat().nDisplayBits = nBitsPerPixel;
    Plat().fDisplayPalette = fHasPalette;
}

DWORD GetWinFlags(void) { return Plat().dwWinFlags; }
DWORD GetVersion(void) { return Plat().dwVersion; }

DWORD GetFreeSpace(WORD)
{
    const PlatformState &st = Plat();
    // The limit can be set below what is already in use, and the plain unsigned difference would
    // then wrap to a huge value.
    size_t cbFree = st.cbInUse < st.cbLimit ? st.cbLimit - st.cbInUse : 0;
    return cbFree > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(cbFree);
}

int LockSegment(int) { return 1; }
int UnlockSegment(int) { return 1; }

// ---------------------------------------------------------------- profile

namespace {

std::string Trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
    return s.substr(a, b - a);
}

bool SameText(const std::string &a, const char *b)
{
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Reads [szApp] szKey from the INI file that QVX_WININI names. A value that
// does not start with digits counts as 0, as on the original platform.
int GetProfileInt(LPCSTR szApp, LPCSTR szKey, int nDefault)
{
    const char *path = std::getenv("QVX_WININI");
    if (path == nullptr || *path == 0 || szApp == nullptr || szKey == nullptr) return nDefault;
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) return nDefault;
    char line[1024];
    bool inSection = false;
    int result = nDefault;
    while (std::fgets(line, sizeof line, f)) {
        std::string s = Trim(line);
        if (s.empty() || s[0] == ';') continue;
        if (s[0] == '[') {
            size_t close = s.find(']');
            // A header without a closing bracket ends the current section, so the keys under it
            // are skipped until a matching header comes.
            inSection = close != std::string::npos && SameText(Trim(s.substr(1, close - 1)), szApp);
            continue;
        }
        if (!inSection) continue;
        size_t eq = s.find('=');
        if (eq == std::string::npos || !SameText(Trim(s.substr(0, eq)), szKey)) continue;
        std::string v = Trim(s.substr(eq + 1));
        long n = 0;
        for (char c : v) {
            if (c < '0' || c > '9') break;
            n = n * 10 + (c - '0');
            // Clamping after each digit keeps n small enough that a long run of digits cannot
            // overflow: 70000 gives 65535, while 12ab stops at 12.
            if (n > 65535) n = 65535;
        }
        result = static_cast<int>(n);
        // The first matching key wins; later duplicates are not read.
        break;
    }
    std::fclose(f);
    return result;
}

// ---------------------------------------------------------------- temp files

// Always makes a new file with an unpredictable name (mkstemp), also when a
// caller passes a number of its own: a name made from a known number could be
// created in advance by someone else.
WORD GetTempFileName(BYTE, LPCSTR szPrefix, WORD, LPSTR szTempFile)
{
    if (szTempFile == nullptr) return 0;
    const char *dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == 0) dir = "/tmp";
    std::string prefix;
    // Keeping only letters and digits, eight at most, leaves path separators out of the name:
    // "~qx.1" becomes "qx1".
    for (const char *p = szPrefix ? szPrefix : ""; *p && prefix.size() < 8; p++)
        if (std::isalnum(static_cast<unsigned char>(*p))) prefix += *p;
    std::string name = std::string(dir) + "/" + prefix + "XXXXXX";
    // No buffer size is passed in, so szTempFile must have room for QVX_PATHMAX bytes, the
    // terminator included.
    if (name.size() + 1 > QVX_PATHMAX) return 0;
    std::strcpy(szTempFile, name.c_str());
    int fd = mkstemp(szTempFile);
    if (fd < 0) {
        szTempFile[0] = 0;
        return 0;
    }
    // The empty file stays on disk to hold the name; only the descriptor is given up.
    close(fd);
    WORD n = 0;
    // Hashes the six characters that mkstemp put in place of the X's, wrapping at 16 bits.
    for (const char *p = szTempFile + name.size() - 6; *p; p++) n = static_cast<WORD>(n * 31 + static_cast<unsigned char>(*p));
    // A return of 0 means failure, so a hash that happens to be 0 is reported as 1.
    return n ? n : 1;
}

// ---------------------------------------------------------------- display

struct GDIOBJECT {
    int kind;  // 1 device context, 2 bitmap
    int width, height;
};

namespace {

// One static object serves every GetDC call, which is why ReleaseDC has nothing to undo. Its kind
// of 1 makes GetObject and DeleteObject refuse it.
GDIOBJECT g_screenDC = {1, 0, 0};

// The display's system palette: the twenty fixed colours at both ends and a
// colour cube with a grey ramp between them.
void SystemPaletteEntry(int i, PALETTEENTRY &pe)
{
    static const BYTE low[10][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                    {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                    {192, 220, 192}, {166, 202, 240}};
    static const BYTE high[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                     {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                     {0, 255, 255},   {255, 255, 255}};
    const BYTE *rgb;
    BYTE mid[3];
    if (i < 10) {
        rgb = low[i];
    } else if (i >= 246) {
        rgb = high[i - 246];
    } else if (i < 10 + 216) {
        // Red changes fastest and blue slowest, in steps of 51. Entry 57 has k = 47, which gives
        // 5, 1 and 1, so the colour is (255, 51, 51).
        int k = i - 10;
        mid[0] = static_cast<BYTE>((k % 6) * 51);
        mid[1] = static_cast<BYTE>(((k / 6) % 6) * 51);
        mid[2] = static_cast<BYTE>((k / 36) * 51);
        rgb = mid;
    } else {
        // Entries 226 to 245 climb in steps of 12 from grey 8 to grey 236.
        BYTE g = static_cast<BYTE>(8 + (i - 226) * 12);
        mid[0] = mid[1] = mid[2] = g;
        rgb = mid;
    }
    pe.peRed = rgb[0];
    pe.peGreen = rgb[1];
    pe.peBlue = rgb[2];
    pe.peFlags = 0;
}

}  // namespace

HDC GetDC(void *) { return &g_screenDC; }
int ReleaseDC(void *, HDC) { return 1; }

HBITMAP CreateCompatibleBitmap(HDC hdc, int nWidth, int nHeight)
{
    if (hdc == nullptr || nWidth < 0 || nHeight < 0) return nullptr;
    // The block counts against the memory limit, so a lowered limit makes this call fail.
    // DeleteObject gives it back.
    auto *bm = static_cast<GDIOBJECT *>(PlatHeapAlloc(sizeof(GDIOBJECT), true));
    if (bm == nullptr) return nullptr;
    bm->kind = 2;
    bm->width = nWidth;
    bm->height = nHeight;
    return bm;
}

int GetObject(HBITMAP hObject, int cbBuffer, void *lpObject)
{
    if (hObject == nullptr || hObject->kind != 2 || lpObject == nullptr || cbBuffer <= 0) return 0;
    int bits = Plat().nDisplayBits;
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = static_cast<SHORT>(hObject->width);
    bm.bmHeight = static_cast<SHORT>(hObject->height);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<BYTE>(bits);
    // Rows are padded to whole 16-bit words: 5 pixels at 8 bits are 40 bits, rounded up to 3 words
    // or 6 bytes.
    bm.bmWidthBytes = static_cast<SHORT>(((hObject->width * bits + 15) / 16) * 2);
    // A short buffer gets only the leading part of the structure, and the return value tells how
    // many bytes were copied.
    size_t n = static_cast<size_t>(cbBuffer) < sizeof bm ? static_cast<size_t>(cbBuffer) : sizeof bm;
    std::memcpy(lpObject, &bm, n);
    return static_cast<int>(n);
}

WORD GetSystemPaletteEntries(HDC hdc, WORD wStart, WORD wEntries, PALETTEENTRY *lpEntries)
{
    if (hdc == nullptr || !Plat().fDisplayPalette || Plat().nDisplayBits > 8) return 0;
    WORD n = 0;
    // Stops at the end of the palette: a start of 250 with 10 entries wanted fills 6 and returns
    // 6.
    for (int i = wStart; i < 256 && n < wEntries; i++, n++) SystemPaletteEntry(i, lpEntries[n]);
    return n;
}

BOOL DeleteObject(HBITMAP hObject)
{
    if (hObject == nullptr || hObject->kind != 2) return 0;
    PlatHeapFree(hObject);
    return 1;
}
