// The handlers of the delimiter, descriptor, control, escape and external
// elements: they set the interpreter state; BEGIN METAFILE writes the
// background placeholders and TRANSPARENCY the background mode.
#include <cstring>

#include "cgm.h"

namespace {

// The element's string (a length byte, then the characters) into the
// description buffer: at most 99 characters, and never past the parameters.
void CopyDescription(void)
{
    CGMSTATE &cs = cgmState;
    // The count comes from the parameter length; the leading length byte is skipped, not
    // consulted. Five parameter bytes give 4 characters, and none gives an empty string.
    DWORD n = cs.dwParamLength > 1 ? cs.dwParamLength - 1 : 0;
    if (n > 99) n = 99;
    std::memcpy(cs.szDescription, cs.lpParams + 1, n);
    cs.szDescription[n] = 0;
}

bool StartsWithNoCase(LPCSTR s, LPCSTR prefix)
{
    // If s is shorter than the prefix, its terminator differs from the prefix character and the
    // loop ends there.
    for (; *prefix; s++, prefix++) {
        char a = *s, b = *prefix;
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        if (a != b) return false;
    }
    return true;
}

FLOAT Scale(WORD lo, WORD hi)
{
    // A range of 0 to 255 gives 1, and 0 to 65535 gives 257. Equal ends would give 0, so 1 is used
    // instead.
    FLOAT s = (static_cast<FLOAT>(hi) - static_cast<FLOAT>(lo)) / 255.0f;
    return s == 0.0f ? 1.0f : s;
}

// A real whole-part width outside 1-32 cannot be decoded.
short SetWhole(WORD &field, SHORT value)
{
    if (value < 1 || value > 32) return 350;
    field = static_cast<WORD>(value);
    return 0;
}

}  // namespace

// Zero tells the conversion loop to carry on; any other result ends it.
short CGMNoOp(void) { return 0; }

short CGMBeginMetafile(void)
{
    CGMSTATE &cs = cgmState;
    CopyDescription();
    cs.wProducer = 0;
    cs.fBackgroundFill = 0;
    cs.fTableLoaded = 0;
    cs.wXDir = cs.wYDir = 1;
    cs.wAlignH = cs.wAlignV = 1;
    // This producer leaves early: no placeholders are written and the extents are not reset, so
    // WriteCGMBackground has nothing from here to overwrite.
    if (StartsWithNoCase(cs.szDescription, "Micrografx")) {
        SetProducerDefaults(cs.szDescription);
        return 0;
    }
    STREAM fp = wmfState.fpOut;
    // Must be asked before the rectangle below moves the output position.
    bool inPlace = CGMPlaceholdersInPlace();
    // The same two records, in the same order, that WriteCGMBackground later ends with; changing
    // one side alone would break the overwrite.
    if (short rc = MFRectangle(fp, cs.x1, cs.y1, cs.x2, cs.y2)) return rc;
    if (short rc = MFSetBkColor(fp, cs.crBackground)) return rc;
    if (inPlace && !cs.fInDefaults) cs.fPlaceholders = true;
    // The extents start inverted, the empty state for a minimum and maximum, so the dummy
    // rectangle's corners do not count towards the picture.
    cs.x1 = cs.y1 = 0x7FFF;
    cs.x2 = cs.y2 = -32768;
    cs.fXEmpty = true;
    if (std::strncmp(cs.szDescription, "APGS", 4) == 0) SetProducerDefaults(cs.szDescription);
    return 0;
}

// Not a failure: 6 is the value on which RunCGMConversion leaves its loop and finishes the file.
short CGMEndMetafile(void) { return 6; }

short CGMBeginPicture(void)
{
    // CGMVDCExtent reads this count to ignore later pictures.
    cgmState.wPictures++;
    CopyDescription();
    ResetCGMAttributes();
    return 0;
}

short CGMBeginPictureBody(void)
{
    CopyDescription();
    return 0;
}

short CGMEndPicture(void) { return 0; }
short CGMMetafileVersion(void) { return 0; }

short CGMMetafileDescription(void)
{
    CopyDescription();
    SetProducerDefaults(cgmState.szDescription);
    return 0;
}

short CGMVDCType(void)
{
    SHORT t = GetCGMInteger(1);
    // 0 means integer coordinates, 1 real ones; no other type can be decoded.
    if (t != 0 && t != 1) return 350;
    cgmState.wVDCType = static_cast<WORD>(t);
    return 0;
}

short CGMIntegerPrecision(void)
{
    cgmState.wIntPrecision = static_cast<WORD>(GetCGMWord(1));
    return 0;
}

// Parameter 2 is the width of the whole part; the other parameters are not looked at.
short CGMRealPrecision(void) { return SetWhole(cgmState.wRealWhole, GetCGMInteger(2)); }

short CGMIndexPrecision(void)
{
    cgmState.wIndexPrecision = static_cast<WORD>(GetCGMWord(1));
    return 0;
}

short CGMColourPrecision(void)
{
    cgmState.wColourPrecision = static_cast<WORD>(GetCGMWord(1));
    return 0;
}

short CGMColourIndexPrecision(void)
{
    cgmState.wColourIndexPrecision = static_cast<WORD>(GetCGMWord(1));
    return 0;
}

short CGMMaximumColourIndex(void) { return 0; }

short CGMColourValueExtent(void)
{
    CGMSTATE &cs = cgmState;
    WORD v[6];
    // Components 1 to 3 are the minimum colour and 4 to 6 the maximum, so each channel pairs i
    // with i + 3.
    for (WORD k = 0; k < 6; k++) v[k] = static_cast<WORD>(GetCGMColourComponent(static_cast<WORD>(k + 1)));
    for (int i = 0; i < 3; i++) cs.fScale[i] = Scale(v[i], v[i + 3]);
    return 0;
}

short CGMMetafileElementList(void) { return 0; }

// Walks the elements packed inside this one and runs each through the normal dispatcher, as if it
// had been read from the file.
short CGMDefaultsReplacement(void)
{
    CGMSTATE &cs = cgmState;
    // An MDR inside an MDR is skipped: nesting would copy the block again at
    // every level.
    if (cs.fInDefaults) return 0;
    DWORD n = cs.dwParamLength;
    // A copy is needed because each nested element is moved into lpParams, where the handlers
    // look, overwriting the block itself.
    BYTE *block = static_cast<BYTE *>(SupAlloc(n + 1));
    if (block == nullptr) return 64;
    std::memcpy(block, cs.lpParams, n);
    cs.fInDefaults = true;
    short result = 0;
    DWORD d = 0;
    while (d + 2 <= n) {
        WORD header = static_cast<WORD>((block[d] << 8) | block[d + 1]);
        d += 2;
        // The header word holds class, id and length in 4, 7 and 5 bits: 0x1062 is class 1, id 3,
        // length 2.
        DWORD len = header & 0x1F;
        if (len == 31) {
            if (d + 2 > n) break;
            // Length 31 announces a long form with the real length in the next word. A set
            // partition bit makes that at least 32768, so the limit below ends the block there.
            len = static_cast<DWORD>((block[d] << 8) | block[d + 1]);
            d += 2;
        }
        // An element that runs past the block ends it.
        if (len > 30000 || len > n - d) break;
        std::memcpy(cs.lpParams, block + d, len);
        cs.dwParamLength = len;
        WORD index;
        // Elements not in the table are stepped over by their length.
        if (FindCGMElement(static_cast<BYTE>(header >> 12), static_cast<BYTE>((header >> 5) & 0x7F), &index) !=
            nullptr) {
            result = DispatchCGMElement(index);
            // Breaks rather than returns, so the flag is reset and the copy freed on errors too.
            if (result != 0) break;
        }
        // Data is padded to an even length: 3 bytes take 4. A missing final pad byte only moves d
        // past n, which ends the loop.
        d += len + (len & 1);
    }
    cs.fInDefaults = false;
    SupFree(block);
    return result;
}

short CGMScalingMode(void) { return 0; }

short CGMColourSelectionMode(void)
{
    cgmState.wColourMode = static_cast<WORD>(GetCGMInteger(1));
    return 0;
}

short CGMEdgeWidthMode(void)
{
    cgmState.wEdgeWidthMode = static_cast<WORD>(GetCGMWord(1));
    return 0;
}

short CGMVDCExtent(void)
{
    CGMSTATE &cs = cgmState;
    // Only an extent given before or within the first picture counts.
    if (cs.wPictures > 1) return 0;
    SHORT x1 = GetCGMExtentVDC(1), y1 = GetCGMExtentVDC(2), x2 = GetCGMExtentVDC(3), y2 = GetCGMExtentVDC(4);
    // Just the axis directions are kept; the window size comes from what is drawn.
    // FinishCGMPicture turns wYDir 1 into a negative vertical extent.
    cs.wXDir = x2 > x1 ? 1 : 2;
    cs.wYDir = y2 > y1 ? 1 : 2;
    return 0;
}

short CGMBackgroundColour(void)
{
    CGMSTATE &cs = cgmState;
    // Read as a direct colour whatever the colour selection mode.
    cs.crBackground = GetCGMDirectColour(0);
    // For producers 2 and 7 WriteCGMBackground paints with a solid brush; otherwise its brush is
    // hollow.
    cs.fBackgroundFill = cs.wProducer == 2 || cs.wProducer == 7 ? 1 : 0;
    return 0;
}

short CGMVDCIntegerPrecision(void)
{
    CGMSTATE &cs = cgmState;
    // Also replaces the general integer precision, so later integer parameters are read at this
    // width.
    cs.wVDCIntPrecision = cs.wIntPrecision = static_cast<WORD>(GetCGMWord(1));
    return 0;
}

short CGMVDCRealPrecision(void) { return SetWhole(cgmState.wVDCRealWhole, GetCGMInteger(2)); }

short CGMAuxiliaryColour(void)
{
    cgmState.crAux = GetCGMColour(0, cgmState.crAux);
    return 0;
}

short CGMTransparency(void)
{
    CGMSTATE &cs = cgmState;
    cs.wTransparency = static_cast<WORD>(GetCGMInteger(1));
    STREAM fp = wmfState.fpOut;
    if (cs.wTransparency == 1) {
        mfState.lbDefault.lbStyle = 1;
        return MFSetBkMode(fp, 1);
    }
    if (cs.wTransparency == 0) {
        // Opaque mode fills text and hatch gaps with the background colour, so the auxiliary
        // colour is set first.
        if (short rc = MFSetBkColor(fp, cs.crAux)) return rc;
        return MFSetBkMode(fp, 2);
    }
    return 0;
}

short CGMEscape(void) { return 0; }
short CGMApplicationData(void) { return 0; }
