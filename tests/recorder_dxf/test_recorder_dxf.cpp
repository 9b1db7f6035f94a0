// The recorder's DXF form (run-time streams, working blocks from OPTIMEM):
// its begin frame, and a pattern brush whose work block OPTIMEM supplies.
#include <cstring>

#include "../recorder/recorder_helpers.h"

using namespace rec;
using qvxtest::Cat;

namespace {

TEST(RecorderDxfTest, BeginFrame)
{
    // There is no fixture here, so the test clears the hooks and mfState itself.
    QvxHookReset();
    std::memset(&mfState, 0, sizeof mfState);
    FILTEROPTION opt = qvxtest::MakeOption();
    opt.dwOption = 9;  // no placeable header
    Recording r = Record([](STREAM) { return MFBeginMetafile(0); }, &opt);
    EXPECT_EQ(r.rc, 0);
    Bytes header = Cat({W({1, 9, 0x0300}), D(0), W({6}), D(0), W({0})});
    Bytes frame = BeginRecords(Cat({W({0, 0, 0}), D(0)}), Cat({W({0}), D(0), W({0})}), FontBody(8, 8, 400));
    // With argument 0 the two window records are absent, so the first 20 bytes of the common frame
    // are dropped.
    EXPECT_EQ(r.bytes, Cat({header, Bytes(frame.begin() + 20, frame.end())}));
    // The test sets no palette; the two entries are expected from begin itself.
    EXPECT_EQ(bmpState.wPaletteSize, 2);
}

TEST(RecorderDxfTest, PatternBrushWithoutMemory)
{
    QvxHookReset();
    HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 80);
    BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
    BITMAPINFOHEADER bi{};
    bi.biSize = 40, bi.biWidth = 8, bi.biHeight = 8, bi.biPlanes = 1, bi.biBitCount = 1, bi.biSizeImage = 32;
    PutBMPInfoHeader(&bi, p);
    GlobalUnlock(dib);
    // First without a limit, to show that this brush is valid: 90 bytes of record and 8 of select.
    Recording ok = Record([&](STREAM) { return MFCreateDIBPatternBrush(LOGBRUSH{5, 0, WMFHatchFromHandle(dib)}, 1); });
    EXPECT_EQ(ok.rc, 0);
    EXPECT_EQ(ok.bytes.size(), 98u);
    Recording none = Record([&](STREAM) {
        // A limit equal to the memory in use makes the next allocation fail. It is lifted again
        // before Record goes on to close and read the file. The block is obtained before the first
        // write, so the file stays empty.
        QvxHookSetMemoryLimit(QvxHookMemoryInUse());
        short rc = MFCreateDIBPatternBrush(LOGBRUSH{5, 0, WMFHatchFromHandle(dib)}, 1);
        QvxHookSetMemoryLimit(SIZE_MAX);
        return rc;
    });
    EXPECT_EQ(none.rc, 64);
    EXPECT_TRUE(none.bytes.empty());
    GlobalFree(dib);
}

}  // namespace
