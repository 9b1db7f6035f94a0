// Bitmap nodes: BMP files made by netpbm, Pillow and ImageMagick, held in
// memory or named by the node, written as StretchDIBits records with their
// palettes; the record counts the bytes it holds (also when the file's
// biSizeImage is 0); missing, short and failing inputs.
#include <cstdlib>
#include <fstream>

#include "test_core_helpers.h"

namespace {

using namespace g1;
using qvxtest::Bytes;
using qvxtest::WmfCheck;
using qvxtest::WmfRecord;

uint32_t U32(const Bytes &d, size_t at)
{
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
uint16_t U16(const Bytes &d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }

// What the tests need of a BMP file, read straight from its bytes.
struct BmpFile {
    Bytes bytes;
    int32_t width = 0, height = 0;
    uint16_t bitCount = 0;
    uint32_t clrUsed = 0, offBits = 0;
    uint32_t Entries() const
    {
        if (clrUsed) return clrUsed;
        return bitCount == 1 ? 2 : bitCount == 4 ? 16 : bitCount == 8 ? 256 : 0;
    }
    uint32_t Stride() const { return (static_cast<uint32_t>(width) * bitCount + 31) / 32 * 4; }
    uint32_t BitsSize() const { return Stride() * static_cast<uint32_t>(height < 0 ? -height : height); }
    Bytes Palette() const { return Bytes(bytes.begin() + 54, bytes.begin() + 54 + 4 * Entries()); }
    Bytes Bits() const { return Bytes(bytes.begin() + offBits, bytes.begin() + offBits + BitsSize()); }
};

BmpFile ReadBmp(const std::string &path)
{
    BmpFile b;
    b.bytes = qvxtest::ReadFile(path);
    EXPECT_GE(b.bytes.size(), 54u) << path;
    if (b.bytes.size() < 54) return b;
    b.offBits = U32(b.bytes, 10);
    b.width = static_cast<int32_t>(U32(b.bytes, 18));
    b.height = static_cast<int32_t>(U32(b.bytes, 22));
    b.bitCount = U16(b.bytes, 28);
    b.clrUsed = U32(b.bytes, 46);
    return b;
}

bool Run(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

// A P6 picture; every pixel from f(x, y) as 0xRRGGBB.
template <typename F>
std::string WritePpm(const qvxtest::TempDir &dir, const std::string &name, int w, int h, F f)
{
    std::string path = dir.Path(name);
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t c = f(x, y);
            out.put(static_cast<char>(c >> 16)).put(static_cast<char>(c >> 8)).put(static_cast<char>(c));
        }
    }
    return path;
}

constexpr uint32_t kColours[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x008000, 0x0000FF, 0xFFFF00};

// BMP encoders that no one here wrote, with what they make of a picture.
struct Encoder {
    const char *name;
    bool twoColours;      // the picture has black and white only
    const char *command;  // IN and OUT are replaced by the paths
};

constexpr Encoder kEncoders[] = {
    {"netpbm 1 bit", true, "ppmtobmp -bpp 1 IN > OUT 2>/dev/null"},
    {"netpbm 4 bits", false, "ppmtobmp -bpp 4 IN > OUT 2>/dev/null"},
    {"netpbm 8 bits", false, "ppmtobmp -bpp 8 IN > OUT 2>/dev/null"},
    {"netpbm 24 bits", false, "ppmtobmp -bpp 24 IN > OUT 2>/dev/null"},
    {"Pillow 1 bit", true, "/usr/bin/python3 -c \"from PIL import Image; Image.open('IN').convert('1').save('OUT')\""},
    {"Pillow 8 bits", false,
     "/usr/bin/python3 -c \"from PIL import Image; Image.open('IN').convert('P', palette=Image.ADAPTIVE, "
     "colors=16).save('OUT')\""},
    {"Pillow 24 bits", false, "/usr/bin/python3 -c \"from PIL import Image; Image.open('IN').save('OUT')\""},
    {"ImageMagick bilevel", true, "/usr/bin/convert IN -type Bilevel BMP3:OUT"},
    {"ImageMagick palette", false, "/usr/bin/convert IN -type Palette BMP3:OUT"},
    {"ImageMagick truecolour", false, "/usr/bin/convert IN -type TrueColor BMP3:OUT"},
};

std::string Substitute(std::string cmd, const std::string &in, const std::string &out)
{
    for (size_t at; (at = cmd.find("IN")) != std::string::npos;) cmd.replace(at, 2, in);
    for (size_t at; (at = cmd.find("OUT")) != std::string::npos;) cmd.replace(at, 3, out);
    return cmd;
}

// Makes a BMP of a w x h picture with the encoder.
std::string Encode(const qvxtest::TempDir &dir, const Encoder &e, const std::string &name, int w, int h)
{
    std::string ppm = WritePpm(dir, name + ".ppm", w, h, [&](int x, int y) {
        return e.twoColours ? kColours[(x + y) % 2] : kColours[(x * y + x) % 6];
    });
    std::string bmp = dir.Path(name + ".bmp");
    EXPECT_TRUE(Run(Substitute(e.command, ppm, bmp))) << e.name;
    return bmp;
}

HGLOBAL Block(const Bytes &data)
{
    HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(data.size()));
    std::memcpy(GlobalLock(h), data.data(), data.size());
    GlobalUnlock(h);
    return h;
}

HGLOBAL NameBlock(const std::string &name)
{
    Bytes b(name.begin(), name.end());
    b.push_back(0);
    return Block(b);
}

// A Bitmap node drawn into box; the source rectangle is the whole bitmap.
PICOBJECT *BitmapNode(const BmpFile &bmp, PICRECTF box, bool named, const std::string &file = "")
{
    PICOBJECT *n = PicNewObject(PIC_BITMAP);
    n->style = named ? 1 : 0;
    n->bmp.hBitmap = named ? NameBlock(file) : Block(bmp.bytes);
    n->bmp.rcSource = PICRECTF{0, 0, static_cast<FLOAT>(bmp.width), static_cast<FLOAT>(bmp.height)};
    n->bmp.bitCount = static_cast<SHORT>(bmp.bitCount);
    // Row bytes without padding: the record takes the real stride anyway.
    n->bmp.bytesPerRow = static_cast<SHORT>((bmp.width * bmp.bitCount + 7) / 8);
    n->bmp.width = static_cast<SHORT>(bmp.width);
    n->bmp.height = static_cast<SHORT>(bmp.height);
    n->bmp.dwRop = 0x00CC0020;  // SRCCOPY
    n->rcBox = box;
    return n;
}

// Parts of a StretchDIBits record.
struct StretchDib {
    uint32_t rop = 0;
    int usage = 0;
    std::vector<int16_t> geometry;  // source h, w, y, x; destination h, w, y, x
    Bytes header, palette, bits;
};

StretchDib Parse(const WmfRecord &r, uint32_t entries)
{
    StretchDib s;
    s.rop = r.Dword(0);
    s.usage = r.Short(2);
    for (size_t i = 3; i < 11; i++) s.geometry.push_back(r.Short(i));
    const Bytes &p = r.params;
    size_t at = 22;
    if (p.size() < at + 40 + 4 * entries) return s;
    s.header.assign(p.begin() + at, p.begin() + at + 40);
    at += 40;
    s.palette.assign(p.begin() + at, p.begin() + at + 4 * entries);
    at += 4 * entries;
    s.bits.assign(p.begin() + at, p.end());
    return s;
}

class BitmapTest : public WriterTest {};

// Every encoder's file, from memory and from a named file: one record that
// holds the info header, the colour table and every row, sized by what it
// holds; the palette records around it unless the bitmap has 24 bits.
TEST_F(BitmapTest, IndependentEncodersFromMemoryAndFile)
{
    for (const Encoder &e : kEncoders) {
        for (bool named : {false, true}) {
            SCOPED_TRACE(testing::Message() << e.name << (named ? ", named file" : ", in memory"));
            std::string path = Encode(dir_, e, "pic", 9, 6);
            BmpFile bmp = ReadBmp(path);
            ASSERT_EQ(bmp.width, 9);
            std::string tmp = dir_.Path("QVXbmp.tmp");
            if (named) qvxtest::WriteFile(tmp, bmp.bytes);

            WmfCheck c = WriteAndCheck(BitmapNode(bmp, PICRECTF{100, 200, 189, 259}, named, tmp));
            auto dibs = c.Find(qvxtest::kWmfStretchDIBits);
            ASSERT_EQ(dibs.size(), 1u);
            const WmfRecord &r = *dibs[0];
            uint32_t n = bmp.Entries();
            EXPECT_EQ(r.size, bmp.BitsSize() / 2 + 2 * n + 34);
            EXPECT_EQ(r.params.size() + 6, 2 * r.size);
            StretchDib s = Parse(r, n);
            EXPECT_EQ(s.rop, 0x00CC0020u);
            EXPECT_EQ(s.usage, bmp.bitCount == 24 ? 1 : 0);
            EXPECT_EQ(s.geometry, (std::vector<int16_t>{6, 9, 0, 0, 60, 90, 200, 100}));
            ASSERT_EQ(s.header.size(), 40u);
            EXPECT_EQ(U32(s.header, 4), 9u);
            EXPECT_EQ(U32(s.header, 8), 6u);
            EXPECT_EQ(U16(s.header, 14), bmp.bitCount);
            EXPECT_EQ(U32(s.header, 20), bmp.BitsSize());  // biSizeImage: the bytes that follow
            EXPECT_EQ(s.palette, bmp.Palette());
            EXPECT_EQ(s.bits, bmp.Bits());

            bool palette = bmp.bitCount != 24;
            EXPECT_EQ(c.Count(qvxtest::kWmfCreatePalette), palette ? 1u : 0u);
            EXPECT_EQ(c.Count(qvxtest::kWmfRealizePalette), palette ? 1u : 0u);
            EXPECT_EQ(c.objects, palette ? 7 : 6);
            if (palette) {
                EXPECT_EQ(c.Find(qvxtest::kWmfCreatePalette)[0]->Word(1), n);
            }
            if (named) {
                EXPECT_FALSE(qvxtest::FileExists(tmp)) << "the named file is deleted once written";
            }
        }
    }
}

// The fault this mends: netpbm writes biSizeImage 0. The record still
// carries stride x height bytes, and its size counts exactly those.
TEST_F(BitmapTest, SizeImageZeroStillCarriesEveryRow)
{
    std::string path = Encode(dir_, kEncoders[3], "zero", 7, 5);
    BmpFile bmp = ReadBmp(path);
    ASSERT_EQ(U32(bmp.bytes, 34), 0u) << "netpbm writes biSizeImage 0";
    ASSERT_EQ(bmp.BitsSize(), 24u * 5);
    WmfCheck c = WriteAndCheck(BitmapNode(bmp, PICRECTF{10, 10, 16, 14}, false));
    auto dibs = c.Find(qvxtest::kWmfStretchDIBits);
    ASSERT_EQ(dibs.size(), 1u);
    EXPECT_EQ(dibs[0]->size, 120u / 2 + 34);
    EXPECT_EQ(Parse(*dibs[0], 0).bits, bmp.Bits());
    EXPECT_EQ(c.largestRecord, 94u);
}

// The record sequence of a 1-bit 16 x 16 bitmap.
TEST_F(BitmapTest, OneBitRecordSequence)
{
    Encoder pillow = kEncoders[4];
    BmpFile bmp = ReadBmp(Encode(dir_, pillow, "mono", 16, 16));
    ASSERT_EQ(bmp.bitCount, 1);
    WmfCheck c = WriteAndCheck(BitmapNode(bmp, PICRECTF{100, 200, 115, 215}, false));
    auto recs = PictureRecords(c);
    // The bitmap's closing RestoreDC ends PictureRecords; its DeleteObject follows.
    EXPECT_EQ(Functions(recs),
              (std::vector<uint16_t>{qvxtest::kWmfSaveDC, qvxtest::kWmfCreatePalette, qvxtest::kWmfSelectPalette,
                                     qvxtest::kWmfRealizePalette, qvxtest::kWmfSetStretchBltMode,
                                     qvxtest::kWmfStretchDIBits}));
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[1].Word(1), 2);   // two entries
    EXPECT_EQ(recs[2].Short(0), 6);  // palette slot
    EXPECT_EQ(recs[4].Short(0), 1);  // mode for 1 bit per pixel
    EXPECT_EQ(recs[5].size, 32u + 4 + 34);
    EXPECT_EQ(Parse(recs[5], 2).geometry, (std::vector<int16_t>{16, 16, 0, 0, 16, 16, 200, 100}));
    // RestoreDC(-1) and DeleteObject(6) close it, before the file's own closing.
    size_t i = 0;
    while (c.records[i].function != qvxtest::kWmfStretchDIBits) i++;
    EXPECT_EQ(c.records[i + 1].function, qvxtest::kWmfRestoreDC);
    EXPECT_EQ(c.records[i + 1].Short(0), -1);
    EXPECT_EQ(c.records[i + 2].function, qvxtest::kWmfDeleteObject);
    EXPECT_EQ(c.records[i + 2].Short(0), 6);
}

// A file of more than 64 KB of pixels is copied whole, through whatever
// buffer memory allows.
TEST_F(BitmapTest, LargeFileCopiedWhole)
{
    std::string path = Encode(dir_, kEncoders[9], "large", 200, 117);  // 600 x 117 = 70200 bytes
    BmpFile bmp = ReadBmp(path);
    ASSERT_EQ(bmp.BitsSize(), 70200u);
    for (size_t spare : {size_t(SIZE_MAX), size_t(9000)}) {
        SCOPED_TRACE(spare);
        std::string tmp = dir_.Path("big.bmp");
        qvxtest::WriteFile(tmp, bmp.bytes);
        PICOBJECT *n = BitmapNode(bmp, PICRECTF{0, 0, 199, 116}, true, tmp);
        PICRECTF page{0, 1000, 1000, 0};
        PICTURELIST *pl = PicNewPictureList(&page, n);
        if (spare != SIZE_MAX) QvxHookSetMemoryLimit(QvxHookMemoryInUse() + spare);
        std::string out = Out();
        EXPECT_EQ(WritePicture(const_cast<LPSTR>(out.c_str()), pl, nullptr), 0);
        QvxHookSetMemoryLimit(SIZE_MAX);
        FreePictureList(pl);
        EXPECT_TRUE(qvxtest::WmfIsValid(out));
        WmfCheck c = qvxtest::CheckWmfFile(out);
        auto dibs = c.Find(qvxtest::kWmfStretchDIBits);
        ASSERT_EQ(dibs.size(), 1u);
        EXPECT_EQ(Parse(*dibs[0], 0).bits, bmp.Bits());
        EXPECT_FALSE(qvxtest::FileExists(tmp));
    }
}

// Inputs that cannot be drawn: each gives its code, keeps the file sound up
// to there (SaveDC is closed by RestoreDC), deletes a named file and leaves
// nothing allocated.
TEST_F(BitmapTest, BadInputs)
{
    BmpFile good = ReadBmp(Encode(dir_, kEncoders[2], "good", 9, 6));
    struct Case {
        const char *what;
        int rc;
        bool named;
        Bytes bytes;  // file or block content; empty with named: no file
    };
    Bytes shortBits(good.bytes.begin(), good.bytes.end() - 5);
    Bytes noMagic = good.bytes;
    noMagic[0] = 'X';
    Bytes tooManyColours = good.bytes;
    tooManyColours[46] = 0x01;
    tooManyColours[47] = 0x01;  // biClrUsed 257
    Bytes headerOnly(good.bytes.begin(), good.bytes.begin() + 30);
    // 2^30 pixels of 64 bits a row (a stride of 2^33 bytes) and 2^31 rows:
    // 2^64 bytes of pixels, which a 64-bit product wraps to 0.
    Bytes hugeRows = good.bytes;
    const BYTE width[4] = {0x00, 0x00, 0x00, 0x40}, height[4] = {0x00, 0x00, 0x00, 0x80};
    std::memcpy(&hugeRows[18], width, 4);
    std::memcpy(&hugeRows[22], height, 4);
    hugeRows[28] = 64;
    Case cases[] = {
        {"missing file", 18, true, {}},
        {"file with rows missing", 300, true, shortBits},
        {"file without BM", 350, true, noMagic},
        {"block with rows missing", 300, false, shortBits},
        {"block with 257 colours", 300, false, tooManyColours},
        {"block shorter than its headers", 300, false, headerOnly},
        {"block whose rows pass 64 bits of bytes", 300, false, hugeRows},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::string tmp = dir_.Path("bad.bmp");
        std::remove(tmp.c_str());
        if (k.named && !k.bytes.empty()) qvxtest::WriteFile(tmp, k.bytes);
        BmpFile src = good;
        src.bytes = k.bytes;
        PICOBJECT *n = BitmapNode(src, PICRECTF{0, 0, 9, 6}, k.named, tmp);
        std::string out = Out();
        EXPECT_EQ(WriteList(out, n, Page(), nullptr), k.rc);
        WmfCheck c = qvxtest::CheckWmfFile(out);
        ASSERT_GE(c.records.size(), 2u);
        // The picture ends right after the bitmap's SaveDC and RestoreDC.
        const WmfRecord &last = c.records.back();
        const WmfRecord &before = c.records[c.records.size() - 2];
        EXPECT_EQ(before.function, qvxtest::kWmfSaveDC);
        EXPECT_EQ(last.function, qvxtest::kWmfRestoreDC);
        EXPECT_FALSE(qvxtest::FileExists(tmp));
    }
}

// A name that is not terminated inside its block is neither opened nor
// deleted.
TEST_F(BitmapTest, UnterminatedNameIsLeftAlone)
{
    std::string tmp = dir_.Path("keep.bmp");
    qvxtest::WriteFile(tmp, Bytes{'B', 'M'});
    PICOBJECT *n = PicNewObject(PIC_BITMAP);
    n->style = 1;
    n->bmp.hBitmap = Block(Bytes(tmp.begin(), tmp.end()));  // no terminator
    std::string out = Out();
    EXPECT_EQ(WriteList(out, n, Page(), nullptr), 18);
    EXPECT_TRUE(qvxtest::FileExists(tmp));
}

// Every write that fails inside the bitmap's records gives 13; the named
// file is deleted and nothing stays allocated.
TEST_F(BitmapTest, FailedWritesGive13)
{
    BmpFile bmp = ReadBmp(Encode(dir_, kEncoders[1], "w", 9, 6));
    std::string tmp = dir_.Path("w.tmp");
    std::string out = Out();
    qvxtest::WriteFile(tmp, bmp.bytes);
    ASSERT_EQ(WriteList(out, BitmapNode(bmp, PICRECTF{0, 0, 9, 6}, true, tmp), Page(), nullptr), 0);
    size_t total = qvxtest::ReadFile(out).size();
    const size_t opening = 302;  // up to and including SetROP2
    for (size_t cut = opening; cut < total - 62; cut += 7) {
        SCOPED_TRACE(cut);
        for (bool named : {false, true}) {
            qvxtest::WriteFile(tmp, bmp.bytes);
            QvxHookFailWritesAfter(static_cast<long>(cut));
            EXPECT_EQ(WriteList(out, BitmapNode(bmp, PICRECTF{0, 0, 9, 6}, named, tmp), Page(), nullptr), 13);
            QvxHookFailWritesAfter(-1);
            if (named) {
                EXPECT_FALSE(qvxtest::FileExists(tmp));
            }
        }
    }
}

// Without memory for a work buffer the bitmap fails with 64 and is closed.
TEST_F(BitmapTest, NoMemory)
{
    BmpFile bmp = ReadBmp(Encode(dir_, kEncoders[2], "m", 9, 6));
    PICOBJECT *n = BitmapNode(bmp, PICRECTF{0, 0, 9, 6}, false);
    PICRECTF page = Page();
    PICTURELIST *pl = PicNewPictureList(&page, n);
    // Room for the writer's own blocks, not for the bitmap's work buffer.
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 200);
    std::string out = Out();
    EXPECT_EQ(WritePicture(const_cast<LPSTR>(out.c_str()), pl, nullptr), 64);
    QvxHookSetMemoryLimit(SIZE_MAX);
    FreePictureList(pl);
    WmfCheck c = qvxtest::CheckWmfFile(out);
    ASSERT_GE(c.records.size(), 2u);
    EXPECT_EQ(c.records.back().function, qvxtest::kWmfRestoreDC);
}

}  // namespace
