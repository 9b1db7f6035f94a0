// Fuzzes the CCITT row decoders of support/ccitt on raw bytes. The first
// four bytes choose the width (1 to 4096 pixels), the fill order, the
// decoder and the Modified Huffman row options; the rest is the coding.
// Rows are decoded until the data end or an error, each Group 4 row against
// the one before. Beyond the sanitizers' findings, a decoder that stands past
// its data, an unknown result, or a Group 4 list that is not increasing and
// ended by the width abort.
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "ccitt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4) return 0;
    DWORD width = 1 + ((data[0] | (data[1] << 8)) & 0x0FFF);
    BYTE fill = (data[2] & 1) ? 2 : 1;
    bool g4 = (data[2] & 2) != 0;
    WORD flags = static_cast<WORD>(data[3] & 0x0F);
    DWORD stride = (width + 31) / 32 * 4;
    std::vector<BYTE> row(stride);
    std::vector<DWORD> ref(CCITTListSize(width)), coding(CCITTListSize(width));
    StartG4Reference(ref.data(), width);
    CCITTSTATE s{data + 4, static_cast<DWORD>(size - 4), 0, fill, flags, 0, 0, 0};
    const DWORD bits = static_cast<DWORD>(size - 4) * 8;
    for (int r = 0; r < 4096 && s.dwBit < bits; r++) {
        DWORD before = s.dwBit;
        if (g4) {
            short rc = DecodeG4Row(&s, row.data(), width, stride, ref.data(), coding.data());
            if (rc != 0 && rc != 34 && rc != 36 && rc != 350) std::abort();
            if (rc != 0) break;
            DWORD n = 0;
            while (coding[n] < width) {
                if (n > 0 && coding[n] <= coding[n - 1]) std::abort();
                n++;
            }
            if (coding[n + 1] != width || coding[n + 2] != width) std::abort();
            std::swap(ref, coding);
        } else {
            CCITTROWEND end = DecodeMHRow(&s, row.data(), width, stride);
            if (end != CCITT_ROW_EOL && end != CCITT_ROW_WIDTH && end != CCITT_ROW_DATA) std::abort();
            if (end == CCITT_ROW_DATA && (flags & CCITT_BYTEALIGN) == 0 && s.dwBit != bits) std::abort();
        }
        if (s.dwBit > bits + 7) std::abort();
        if (s.dwBit == before) break;  // nothing consumed: a width-ended row of zero runs
    }
    return 0;
}
