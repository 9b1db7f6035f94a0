// A structural checker for placeable Windows metafiles and helpers that
// render a metafile through independent tools (libwmf's wmf2gd and wmf2svg,
// ImageMagick's convert), for the tests of every metafile writer.
//
// CheckWmf walks the whole file: placeable header (key, checksum), the
// metafile header (type, header size, version, file size in words, object
// count, largest record), every record's size against what its function and
// parameters need, the use of the object table (creates, selects, deletes)
// and the final end-of-file record.
#ifndef QVX_WMFCHECK_H
#define QVX_WMFCHECK_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvxtest {

// Record function numbers, for the tests that look for records.
inline constexpr uint16_t kWmfEof = 0x0000;
inline constexpr uint16_t kWmfSaveDC = 0x001E;
inline constexpr uint16_t kWmfRealizePalette = 0x0035;
inline constexpr uint16_t kWmfSetPaletteEntries = 0x0037;
inline constexpr uint16_t kWmfCreatePalette = 0x00F7;
inline constexpr uint16_t kWmfSetBkMode = 0x0102;
inline constexpr uint16_t kWmfSetMapMode = 0x0103;
inline constexpr uint16_t kWmfSetROP2 = 0x0104;
inline constexpr uint16_t kWmfSetRelAbs = 0x0105;
inline constexpr uint16_t kWmfSetPolyFillMode = 0x0106;
inline constexpr uint16_t kWmfSetStretchBltMode = 0x0107;
inline constexpr uint16_t kWmfSetTextCharExtra = 0x0108;
inline constexpr uint16_t kWmfRestoreDC = 0x0127;
inline constexpr uint16_t kWmfInvertRegion = 0x012A;
inline constexpr uint16_t kWmfPaintRegion = 0x012B;
inline constexpr uint16_t kWmfSelectClipRegion = 0x012C;
inline constexpr uint16_t kWmfSelectObject = 0x012D;
inline constexpr uint16_t kWmfSetTextAlign = 0x012E;
inline constexpr uint16_t kWmfResizePalette = 0x0139;
inline constexpr uint16_t kWmfDIBCreatePatternBrush = 0x0142;
inline constexpr uint16_t kWmfDeleteObject = 0x01F0;
inline constexpr uint16_t kWmfCreatePatternBrush = 0x01F9;
inline constexpr uint16_t kWmfSetBkColor = 0x0201;
inline constexpr uint16_t kWmfSetTextColor = 0x0209;
inline constexpr uint16_t kWmfSetTextJustification = 0x020A;
inline constexpr uint16_t kWmfSetWindowOrg = 0x020B;
inline constexpr uint16_t kWmfSetWindowExt = 0x020C;
inline constexpr uint16_t kWmfSetViewportOrg = 0x020D;
inline constexpr uint16_t kWmfSetViewportExt = 0x020E;
inline constexpr uint16_t kWmfOffsetWindowOrg = 0x020F;
inline constexpr uint16_t kWmfOffsetViewportOrg = 0x0211;
inline constexpr uint16_t kWmfLineTo = 0x0213;
inline constexpr uint16_t kWmfMoveTo = 0x0214;
inline constexpr uint16_t kWmfOffsetClipRgn = 0x0220;
inline constexpr uint16_t kWmfFillRegion = 0x0228;
inline constexpr uint16_t kWmfSetMapperFlags = 0x0231;
inline constexpr uint16_t kWmfSelectPalette = 0x0234;
inline constexpr uint16_t kWmfCreatePenIndirect = 0x02FA;
inline constexpr uint16_t kWmfCreateFontIndirect = 0x02FB;
inline constexpr uint16_t kWmfCreateBrushIndirect = 0x02FC;
inline constexpr uint16_t kWmfPolygon = 0x0324;
inline constexpr uint16_t kWmfPolyline = 0x0325;
inline constexpr uint16_t kWmfScaleWindowExt = 0x0410;
inline constexpr uint16_t kWmfScaleViewportExt = 0x0412;
inline constexpr uint16_t kWmfExcludeClipRect = 0x0415;
inline constexpr uint16_t kWmfIntersectClipRect = 0x0416;
inline constexpr uint16_t kWmfEllipse = 0x0418;
inline constexpr uint16_t kWmfFloodFill = 0x0419;
inline constexpr uint16_t kWmfRectangle = 0x041B;
inline constexpr uint16_t kWmfSetPixel = 0x041F;
inline constexpr uint16_t kWmfFrameRegion = 0x0429;
inline constexpr uint16_t kWmfAnimatePalette = 0x0436;
inline constexpr uint16_t kWmfTextOut = 0x0521;
inline constexpr uint16_t kWmfPolyPolygon = 0x0538;
inline constexpr uint16_t kWmfExtFloodFill = 0x0548;
inline constexpr uint16_t kWmfRoundRect = 0x061C;
inline constexpr uint16_t kWmfPatBlt = 0x061D;
inline constexpr uint16_t kWmfEscape = 0x0626;
inline constexpr uint16_t kWmfDrawText = 0x062F;
inline constexpr uint16_t kWmfCreateRegion = 0x06FF;
inline constexpr uint16_t kWmfArc = 0x0817;
inline constexpr uint16_t kWmfPie = 0x081A;
inline constexpr uint16_t kWmfChord = 0x0830;
inline constexpr uint16_t kWmfBitBlt = 0x0922;
inline constexpr uint16_t kWmfDIBBitBlt = 0x0940;
inline constexpr uint16_t kWmfExtTextOut = 0x0A32;
inline constexpr uint16_t kWmfStretchBlt = 0x0B23;
inline constexpr uint16_t kWmfDIBStretchBlt = 0x0B41;
inline constexpr uint16_t kWmfSetDIBitsToDevice = 0x0D33;
inline constexpr uint16_t kWmfStretchDIBits = 0x0F43;

// One record as found in the file.
struct WmfRecord {
    size_t offset = 0;           // byte offset of the record in the file
    uint32_t size = 0;           // size field, in words, header included
    uint16_t function = 0;
    std::vector<uint8_t> params; // the parameter bytes after the 6-byte header
    // Object-table index: where a create record put its object, or the
    // index a select or delete record names; -1 for other records.
    int objectIndex = -1;

    size_t WordCount() const { return params.size() / 2; }
    // Parameter word i (0 = first after the function), 0 when missing.
    uint16_t Word(size_t i) const;
    int16_t Short(size_t i) const { return static_cast<int16_t>(Word(i)); }
    uint32_t Dword(size_t i) const;  // words i and i + 1, low word first
};

struct WmfCheck {
    bool ok = false;
    std::string error;                 // the first problem found ("" when ok)
    std::vector<std::string> problems; // the problems found, in file order (at most 64)

    // Placeable header.
    bool placeable = false;  // the file starts with the placeable key
    uint32_t key = 0;
    uint16_t handle = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0;  // the box as stored
    uint16_t inch = 0;
    uint32_t reserved = 0;
    uint16_t checksum = 0;          // as stored
    uint16_t checksumComputed = 0;  // XOR of the ten words before it

    // Metafile header.
    size_t headerOffset = 0;  // 22 after a placeable header
    uint16_t type = 0, headerSize = 0, version = 0;
    uint32_t fileSize = 0;       // in words, as stored
    uint16_t objects = 0;        // number of objects, as stored
    uint32_t largestRecord = 0;  // as stored
    uint16_t parameters = 0;

    // What the walk found.
    size_t fileBytes = 0;
    uint32_t largestActual = 0;    // largest size field among the records
    unsigned objectsUsedMax = 0;   // highest table index used + 1
    std::vector<unsigned> objectsLiveAtEnd;  // indexes still holding an object at the end
    // Every record walked, the EOF record included; a record whose size
    // field is below 3 or runs past the end is the last one, without
    // parameters.
    std::vector<WmfRecord> records;

    // Records with this function, in file order.
    std::vector<const WmfRecord *> Find(uint16_t function) const;
    size_t Count(uint16_t function) const { return Find(function).size(); }
};

struct WmfCheckOptions {
    // Our writers always write the placeable header; files of other
    // programs may start with the metafile header.
    bool requirePlaceable = true;
    // Deleting the selected pen, brush or font fails on Windows 3.x (the
    // object stays and leaks), so our writers select the spare object
    // first. Other writers (Inkscape) delete selected objects; drawing with
    // a deleted object is reported either way.
    bool allowDeleteSelected = false;
    // The METAHEADER's size counts the metafile from its header on; the Ami
    // Pro drawing writer counts the whole file, placeable header included,
    // and the check then expects exactly that.
    bool sizeCountsPlaceable = false;
};

WmfCheck CheckWmf(const std::vector<uint8_t> &bytes);
WmfCheck CheckWmf(const std::vector<uint8_t> &bytes, const WmfCheckOptions &options);
WmfCheck CheckWmfFile(const std::string &path);
WmfCheck CheckWmfFile(const std::string &path, const WmfCheckOptions &options);

// The file passes CheckWmf, wmf2gd renders it without an error and
// /usr/bin/convert renders it without an error (both reading the anchored
// copy, see RenderWmf and RenderWmfConvert). The message names what failed
// and shows the checker's problems or the tool's output.
::testing::AssertionResult WmfIsValid(const std::string &path);
::testing::AssertionResult WmfIsValid(const std::string &path, const WmfCheckOptions &options);

// Pixels of a rendering, rows top-down.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, R G B
    // Colour of pixel (x, y), y from the top, as 0xRRGGBB; 0 outside.
    uint32_t at(int x, int y) const;
};

// Renders the metafile with wmf2gd to PNG and reads the pixels back
// (pngtopnm). On failure returns false and err says what went wrong.
//
// wmf2gd makes an image of the placeable box's size at 72 dpi ((right -
// left) * 72 / inch pixels wide) but scales the bounding box of what is
// drawn onto it, not the box. With mapWindow (the default) the rendered
// copy of the file gets an invisible rectangle over the window (the last
// SetWindowOrg/SetWindowExt, else the placeable box) before its end-of-file
// record, so that the window maps onto the whole image and a shape's pixels
// follow from its coordinates; a shape drawn outside the window widens the
// mapping as it would without the anchor. Undrawn pixels are white.
// maxSize > 0 scales the image so that its larger side is maxSize pixels
// (aspect kept).
bool RenderWmf(const std::string &wmfPath, RgbImage &out, std::string &err, int maxSize = 0,
               bool mapWindow = true);

// The diagnostics wmf2svg prints with --wmf-diagnostics (stdout and stderr).
std::string WmfDiagnostics(const std::string &wmfPath);

// Renders the metafile with /usr/bin/convert to PNG; false with err set
// when convert fails, prints an error or writes no image. ImageMagick reads
// WMF through libwmf's parser (libwmflite) with a drawing layer of its own,
// and refuses a file in which nothing is drawn ("improper image header",
// so an empty picture or a picture of text alone); with mapWindow (the
// default) it reads the same anchored copy as RenderWmf, whose invisible
// rectangle counts as drawn. ImageMagick refuses an Ellipse whose frame has
// its top below its bottom in a y-up window, so in such a picture its copy
// stores Ellipse and RoundRect frames with the top as the larger y.
bool RenderWmfConvert(const std::string &wmfPath, std::string &err, bool mapWindow = true);
// The same, reading the pixels back (pngtopnm): rendered at `density` dots
// per inch of the placeable box (with mapWindow the window fills the image).
bool RenderWmfConvert(const std::string &wmfPath, RgbImage &out, std::string &err, int density,
                      bool mapWindow = true);

}  // namespace qvxtest

#endif
