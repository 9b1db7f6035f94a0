// Face mapping and the TrueType switch: the face tables row by row, the
// WIN.INI setting against the Windows version, and the font a label gets
// for each of the four combinations.
#include <cstdlib>
#include <fstream>

#include "test_core_helpers.h"

namespace {

using namespace g1;
using qvxtest::WmfCheck;

struct Mapped {
    std::string face;
    int pitch;
};

Mapped Map(const FACEMAP *plain, const std::string &face, SHORT trueType)
{
    char in[256] = {};
    std::strncpy(in, face.c_str(), sizeof in - 1);
    char out[LF_FACESIZE];
    std::memset(out, 'x', sizeof out);
    SHORT pitch = -1;
    if (plain == PicPlainFaceMap)
        PicMapFaceName(in, &pitch, out, trueType);
    else
        MapFaceNameIn(plain, in, &pitch, out, trueType);
    EXPECT_EQ(out[LF_FACESIZE - 1], 0) << "face buffer not terminated";
    return Mapped{std::string(out, strnlen(out, sizeof out)), pitch};
}

struct FaceCase {
    const char *face;
    const char *plainFace;
    int plainPitch;
    const char *ttFace;
    int ttPitch;
};

// Prefix matches both ways, case folded; rows tried in order.
constexpr FaceCase kFaces[] = {
    {"Helvetica-BoldOblique", "Helvetica", 0x20, "Arial", 0x30},
    {"h", "Helvetica", 0x20, "Arial", 0x30},
    {"", "System", 0x10, "Times New Roman", 0x10},
    {"TIMES-Roman", "Times Roman", 0x10, "Times New Roman", 0x10},
    {"Tms Rmn", "Times Roman", 0x10, "Times New Roman", 0x10},
    {"Courier-Oblique", "Courier", 0x30, "Courier New", 0x30},
    {"Courier New", "Courier", 0x30, "Courier New", 0x30},
    {"Symbol", "Symbol", 0x50, "Symbol", 0x10},
    {"systemFont", "System", 0x10, "Arial", 0x30},  // no TrueType row
    {"Arial", "Arial", 0x30, "Arial", 0x30},         // no plain row: kept as it is
    {"ZapfDingbats", "ZapfDingbats", 0x30, "Arial", 0x30},
};

TEST(TextFaces, FirstGenerationTables)
{
    for (const FaceCase &c : kFaces) {
        SCOPED_TRACE(c.face);
        Mapped plain = Map(PicPlainFaceMap, c.face, 0);
        EXPECT_EQ(plain.face, c.plainFace);
        EXPECT_EQ(plain.pitch, c.plainPitch);
        Mapped tt = Map(PicPlainFaceMap, c.face, 1);
        EXPECT_EQ(tt.face, c.ttFace);
        EXPECT_EQ(tt.pitch, c.ttPitch);
    }
}

TEST(TextFaces, SecondGenerationPlainTable)
{
    // "helv" itself takes the earlier "helvetica" row; a longer name whose
    // prefix is only "helv" takes the "helv" row.
    EXPECT_EQ(Map(PlainFaceMap, "helv", 0).face, "Helvetica");
    EXPECT_EQ(Map(PlainFaceMap, "Helv-Narrow", 0).face, "Helv");
    EXPECT_EQ(Map(PicPlainFaceMap, "Helv-Narrow", 0).face, "Helvetica");
    EXPECT_EQ(Map(PlainFaceMap, "Helvetica-Bold", 0).face, "Helvetica");
    EXPECT_EQ(Map(PlainFaceMap, "Times-Italic", 0).face, "Tms rmn");
    EXPECT_EQ(Map(PlainFaceMap, "Symbol", 0).pitch, 0x30);
    EXPECT_EQ(Map(PlainFaceMap, "", 0).face, "System");
    EXPECT_EQ(Map(PlainFaceMap, "helv", 1).face, "Arial");  // TrueType table then
}

// A face that matches no row and is longer than a LOGFONT face keeps as
// much of itself as fits, terminated.
TEST(TextFaces, LongUnknownFaceIsCut)
{
    std::string longFace(60, 'q');
    Mapped m = Map(PicPlainFaceMap, longFace, 0);
    EXPECT_EQ(m.face, std::string(31, 'q'));
    EXPECT_EQ(m.pitch, 0x30);
}

// The platform hooks and $QVX_WININI set per test, restored afterwards.
class TrueTypeTest : public IniWriterTest {
protected:
    // A WIN.INI with [TrueType] TTEnable=value among other sections.
    void UseWinIni(int ttEnable)
    {
        std::string path = dir_.Path("win.ini");
        std::ofstream f(path);
        f << "[windows]\nload=\n\n[TrueType]\nTTEnable=" << ttEnable << "\nTTOnly=0\n\n[fonts]\nArial=ARIAL.FOT\n";
        f.close();
        setenv("QVX_WININI", path.c_str(), 1);
    }
};

struct TrueTypeCase {
    int ttEnable;
    DWORD version;  // GetVersion: major in the low byte, minor in the next
    bool on;
};

// TTEnable x Windows version; TrueType only with both.
constexpr TrueTypeCase kTrueType[] = {
    {0, 0x0003, false},  // 3.0
    {1, 0x0003, false},
    {0, 0x0A03, false},  // 3.10
    {1, 0x0A03, true},
};

TEST_F(TrueTypeTest, SettingAgainstVersion)
{
    for (const TrueTypeCase &c : kTrueType) {
        SCOPED_TRACE(testing::Message() << "TTEnable=" << c.ttEnable << " version=" << std::hex << c.version);
        UseWinIni(c.ttEnable);
        QvxHookSetVersion(c.version);
        EXPECT_EQ(IsTrueTypeEnabled() != 0, c.on);
    }
    // No WIN.INI at all: the default 0.
    unsetenv("QVX_WININI");
    QvxHookSetVersion(0x0A03);
    EXPECT_EQ(IsTrueTypeEnabled(), 0);
    // Only the low word counts: 3.10 with high bits set (the DOS version).
    UseWinIni(1);
    QvxHookSetVersion(0x05000A03);
    EXPECT_EQ(IsTrueTypeEnabled(), 1);
    QvxHookSetVersion(0x0A02);
    EXPECT_EQ(IsTrueTypeEnabled(), 0);
}

PICOBJECT *Label(const std::string &text, const char *face)
{
    PICOBJECT *n = PicNewObject(PIC_LABEL);
    n->label.cchText = static_cast<SHORT>(text.size());
    n->label.hText = GlobalAlloc(GHND, static_cast<DWORD>(text.size()));
    std::memcpy(GlobalLock(n->label.hText), text.data(), text.size());
    GlobalUnlock(n->label.hText);
    if (face != nullptr) {
        n->label.hFace = GlobalAlloc(GHND, static_cast<DWORD>(std::strlen(face) + 1));
        std::strcpy(static_cast<char *>(GlobalLock(n->label.hFace)), face);
        GlobalUnlock(n->label.hFace);
    }
    n->label.fontHeight = 40;
    n->label.fontWidth = 0;
    n->xOrg = 100;
    n->yOrg = 500;
    return n;
}

// The font record the label wrote (the seventh CreateFontIndirect: six
// defaults come first).
const qvxtest::WmfRecord *LabelFont(const WmfCheck &c)
{
    auto fonts = c.Find(qvxtest::kWmfCreateFontIndirect);
    return fonts.size() == 3 ? fonts[2] : nullptr;
}

std::string FaceOf(const qvxtest::WmfRecord &font)
{
    const char *p = reinterpret_cast<const char *>(font.params.data()) + 18;
    return std::string(p, strnlen(p, 32));
}

// The label's font for each of the four combinations: TrueType faces,
// character set 0, output precision 4 and the TrueType pitch bit only when
// the setting is on and Windows is 3.10.
TEST_F(TrueTypeTest, LabelFontForEachCombination)
{
    for (const TrueTypeCase &c : kTrueType) {
        SCOPED_TRACE(testing::Message() << "TTEnable=" << c.ttEnable << " version=" << std::hex << c.version);
        UseWinIni(c.ttEnable);
        QvxHookSetVersion(c.version);
        for (const char *face : {"Helvetica-Bold", static_cast<const char *>(nullptr)}) {
            SCOPED_TRACE(face ? face : "(default face)");
            WmfCheck chk = WriteAndCheck(Label("Font", face));
            const qvxtest::WmfRecord *font = LabelFont(chk);
            ASSERT_NE(font, nullptr);
            ASSERT_EQ(font->params.size(), 50u);
            if (c.on) {
                EXPECT_EQ(FaceOf(*font), "Arial");
                EXPECT_EQ(font->params[13], 0);     // character set
                EXPECT_EQ(font->params[14], 4);     // output precision
                EXPECT_EQ(font->params[17], 0x34);  // pitch and family | 4
            } else {
                EXPECT_EQ(FaceOf(*font), face ? "Helvetica" : "system");
                EXPECT_EQ(font->params[13], 255);
                EXPECT_EQ(font->params[14], 0);
                EXPECT_EQ(font->params[17], face ? 0x20 : 0x30);
            }
            EXPECT_EQ(font->params[15], 0x10);  // clip precision
            EXPECT_EQ(font->params[16], 1);     // quality
            EXPECT_EQ(font->Short(0), 40);      // height
        }
    }
}

}  // namespace
