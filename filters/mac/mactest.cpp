// The MacPaint header test. A MacBinary header names the file's type and
// creator; a bare MacPaint file has no signature, so the test walks the
// first packed lines and accepts data that read as MacPaint lines.
#include <cstring>

#include "mac.h"

namespace {

constexpr size_t MAC_PROBE_SIZE = 1024;

bool HasField(const BYTE *lpHeader, size_t nOffset, const char *szValue)
{
    return std::memcmp(lpHeader + nOffset, szValue, 4) == 0;
}

// A bare MacPaint file starts with its version number, 0 to 3, big-endian.
bool HasMacPaintVersion(const BYTE *lpHeader, size_t cbHeader)
{
    return cbHeader >= 4 && lpHeader[0] == 0 && lpHeader[1] == 0 && lpHeader[2] == 0 && lpHeader[3] <= 3;
}

// Where the lines start in a file whose first cbHeader bytes are given.
size_t MacPaintDataStart(const BYTE *lpHeader, size_t cbHeader)
{
    if (IsMacBinaryHeader(lpHeader, cbHeader)) return MAC_MACBINARY_SIZE + MAC_HEADER_SIZE;
    return MAC_HEADER_SIZE;
}

}  // namespace

bool IsMacBinaryHeader(const BYTE *lpHeader, size_t cbHeader)
{
    if (cbHeader < MAC_MACBINARY_SIZE || lpHeader[0] != 0) return false;
    BYTE bNameLength = lpHeader[MAC_MB_NAMELENGTH];
    if (bNameLength < 1 || bNameLength > 63) return false;
    return HasField(lpHeader, MAC_MB_TYPE, "PNTG") || HasField(lpHeader, MAC_MB_CREATOR, "MPNT");
}

short IsMacPaintFile(STREAM fp, BYTE *)
{
    BYTE header[MAC_MACBINARY_SIZE] = {};
    if (StmSeek(fp, 0, 0) != 0) return 0;
    if (StmRead(header, 1, sizeof header, fp) == 0) return 0;
    if (HasField(header, MAC_MB_TYPE, "PNTG")) return 1;
    if (HasField(header, MAC_MB_CREATOR, "MPNT")) return 1;
    return ProbeMacPaintLines(fp);
}

// Walks the PackBits items behind the headers, summing the bytes of each
// line: more than five lines of exactly 72 bytes make a MacPaint file.
// Items that overrun a line's 72 bytes end the walk with 0, and so does a
// one-byte literal of 0 followed by another 0 (zero filling), unless it ends
// a line. A run followed, inside its line, by an item of the same value (the
// run could have taken it) ends the walk too, but only in a file that does
// not start with a MacPaint version number: encoders that pack a line in
// pieces write such items (pbmtomacp packs the margins of a picture
// narrower than 576 pixels apart from the picture), while filler data such
// as a block of 0xFF bytes reads as runs of the same value.
short ProbeMacPaintLines(STREAM fp)
{
    BYTE buf[MAC_PROBE_SIZE];
    if (StmSeek(fp, 0, 0) != 0) return 0;
    size_t n = StmRead(buf, 1, sizeof buf, fp);
    if (n == 0) return 0;

    size_t pos = MacPaintDataStart(buf, n);
    bool fVersion = HasMacPaintVersion(buf, n);
    int sum = 0, lines = 0;
    while (pos < n) {
        int c = static_cast<signed char>(buf[pos]);
        // An item may reach past the bytes read: its bytes count all the
        // same; only the bytes it is compared with must have been read.
        if (c < 0) {
            sum += 1 - c;
            if (!fVersion && sum < MAC_LINEBYTES && pos + 3 < n && buf[pos + 3] == buf[pos + 1]) return 0;
            pos += 2;
        } else {
            if (c == 0 && pos + 2 < n && buf[pos + 1] == 0 && buf[pos + 2] == 0 && sum != MAC_LINEBYTES - 1) return 0;
            sum += c + 1;
            pos += 2 + static_cast<size_t>(c);
        }
        if (sum > MAC_LINEBYTES) return 0;
        if (sum == MAC_LINEBYTES) {
            sum = 0;
            if (++lines > 5) return 1;
        }
    }
    return 0;
}
