// Helpers of the Ami Pro drawing tests: drawings built from the SDW byte
// layout (no tool here writes or reads the format), conversions through the
// static form, and the records of the metafile that comes out.
#ifndef QVX_SDW_HELPERS_H
#define QVX_SDW_HELPERS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sdw.h"
#include "testutil.h"
#include "wmfcheck.h"

namespace sdwtest {

using qvxtest::Bytes;

inline void Put16(Bytes &b, int v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes &b, uint32_t v)
{
    Put16(b, static_cast<int>(v & 0xFFFF));
    Put16(b, static_cast<int>(v >> 16));
}
inline void Zeros(Bytes &b, size_t n) { b.insert(b.end(), n, 0); }
inline void Append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

struct Pt {
    int x, y;
};
struct Box {
    int x1, y1, x2, y2;
};
inline void PutBox(Bytes &b, const Box &r)
{
    Put16(b, r.x1);
    Put16(b, r.y1);
    Put16(b, r.x2);
    Put16(b, r.y2);
}
inline void PutPoints(Bytes &b, const std::vector<Pt> &pts)
{
    for (const Pt &p : pts) {
        Put16(b, p.x);
        Put16(b, p.y);
    }
}

// The 5-byte line style: pen style, then red, green, blue and a fourth byte.
struct LineStyle {
    uint8_t style = 0;
    std::array<uint8_t, 4> color{0, 0, 0, 0};
};
inline void PutLineStyle(Bytes &b, const LineStyle &s)
{
    b.push_back(s.style);
    b.insert(b.end(), s.color.begin(), s.color.end());
}

// The 18-byte fill: colour 1, colour 2, the style word, eight pattern rows.
struct Fill {
    int style = 0;
    std::array<uint8_t, 4> color1{0, 0, 0, 0};
    std::array<uint8_t, 4> color2{0, 0, 0, 0};
    std::array<uint8_t, 8> rows{};
};
inline void PutFill(Bytes &b, const Fill &f)
{
    b.insert(b.end(), f.color1.begin(), f.color1.end());
    b.insert(b.end(), f.color2.begin(), f.color2.end());
    Put16(b, f.style);
    b.insert(b.end(), f.rows.begin(), f.rows.end());
}

// The 45-byte font block.
struct Font {
    std::string face;  // up to 32 bytes, NUL-padded
    uint8_t kept = 0;
    int height = 240;
    std::array<uint8_t, 4> color{0, 0, 0, 0};
    int styleBits = 0;  // 1 bold, 2 italic, 4 underline, 0x80 strike-out
    int angle = 0;
};
inline void PutFont(Bytes &b, const Font &f)
{
    Bytes face(32, 0);
    for (size_t i = 0; i < f.face.size() && i < 32; i++) face[i] = static_cast<uint8_t>(f.face[i]);
    Append(b, face);
    b.push_back(f.kept);
    Put16(b, f.height);
    b.insert(b.end(), f.color.begin(), f.color.end());
    Put16(b, f.styleBits);
    Zeros(b, 2);
    Put16(b, f.angle);
}

// A record: type, a byte 0, the length with the header, the body.
inline Bytes Record(uint8_t type, const Bytes &body, int length = -1)
{
    Bytes r{type, 0};
    Put16(r, length >= 0 ? length : static_cast<int>(body.size() + 4));
    Append(r, body);
    return r;
}

inline Bytes Line(const Box &l, const LineStyle &s = {}, int width = 1, uint8_t ends = 0, uint8_t type = 2)
{
    Bytes b;
    Zeros(b, 12);
    PutBox(b, l);
    b.push_back(static_cast<uint8_t>(width));
    b.push_back(ends);
    PutLineStyle(b, s);
    return Record(type, b);
}

inline Bytes Polyline(const Box &bb, const std::vector<Pt> &pts, const LineStyle &s = {}, int width = 1,
                      uint8_t ends = 0)
{
    Bytes b;
    PutBox(b, bb);
    Zeros(b, 4);
    b.push_back(static_cast<uint8_t>(width));
    b.push_back(ends);
    PutLineStyle(b, s);
    Put16(b, static_cast<int>(pts.size()));
    PutPoints(b, pts);
    return Record(4, b);
}

inline Bytes Polygon(const Box &bb, const std::vector<Pt> &pts, const LineStyle &s = {}, const Fill &f = {},
                     int width = 1)
{
    Bytes b;
    PutBox(b, bb);
    Zeros(b, 4);
    b.push_back(static_cast<uint8_t>(width));
    PutLineStyle(b, s);
    PutFill(b, f);
    Put16(b, static_cast<int>(pts.size()));
    PutPoints(b, pts);
    return Record(5, b);
}

// RECTANGLE and SQUARE (4 corners), OVAL and CIRCLE (13 control points),
// RNDRECT and RNDSQUARE (16 control points after 4 unread bytes).
inline Bytes Shape(uint8_t type, const Box &bb, const std::vector<Pt> &pts, const LineStyle &s = {},
                   const Fill &f = {}, int width = 1)
{
    Bytes b;
    PutBox(b, bb);
    Zeros(b, 12);
    b.push_back(static_cast<uint8_t>(width));
    PutLineStyle(b, s);
    PutFill(b, f);
    if (type == 8 || type == 9) Zeros(b, 4);
    PutPoints(b, pts);
    return Record(type, b);
}

inline Bytes Arc(const Box &bb, const std::vector<Pt> &pts, const LineStyle &s = {}, int width = 1,
                 uint8_t ends = 0)
{
    Bytes b;
    PutBox(b, bb);
    Zeros(b, 20);
    b.push_back(static_cast<uint8_t>(width));
    PutLineStyle(b, s);
    b.push_back(ends);
    PutPoints(b, pts);
    return Record(12, b);
}

inline Bytes Text(const Box &box, const std::string &text, const Font &f = {}, uint8_t extra0 = 0,
                  uint8_t extra1 = 0)
{
    Bytes b;
    PutBox(b, box);
    Zeros(b, 12);
    PutFont(b, f);
    b.push_back(extra0);
    b.push_back(extra1);
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    b.push_back(0);
    return Record(13, b);
}

inline Bytes Group(const Box &bb, const std::vector<Bytes> &children, int count = -1)
{
    Bytes b;
    PutBox(b, bb);
    Zeros(b, 14);
    Put16(b, count >= 0 ? count : static_cast<int>(children.size()));
    Zeros(b, 12);
    for (const Bytes &c : children) Append(b, c);
    return Record(14, b);
}

// The data of L bytes is read from body offset 28, over the length field at
// 34 (so L is at least 10 here).
inline Bytes MetafileImage(const Box &bb, uint32_t len)
{
    Bytes b;
    PutBox(b, bb);
    Zeros(b, 20);
    Bytes data(len < 10 ? 10 : len, 0x5A);
    for (int i = 0; i < 4; i++) data[6 + i] = static_cast<uint8_t>(len >> (8 * i));
    Append(b, data);
    return Record(17, b);
}

inline Bytes Bitmap(const Box &box, const Bytes &bmp, int a = 1, int bAttr = 2)
{
    Bytes b;
    PutBox(b, box);
    Zeros(b, 4);
    Put16(b, a);
    Put16(b, bAttr);
    Append(b, bmp);
    return Record(18, b, static_cast<int>(bmp.size() + 20));
}

inline Bytes Unknown(uint8_t type = 99) { return Record(type, {}); }

// A drawing: the 22-byte header, then the records.
inline Bytes Drawing(const Box &bounds, const std::vector<Bytes> &records, int count = -1)
{
    Bytes d{'S', 'M', 2, 1};
    Zeros(d, 4);
    Put16(d, count >= 0 ? count : static_cast<int>(records.size()));
    Zeros(d, 2);
    PutBox(d, bounds);
    Zeros(d, 2);
    for (const Bytes &r : records) Append(d, r);
    return d;
}

// The 13 control points of an ellipse in the box, four Bezier quarters.
inline std::vector<Pt> EllipsePoints(const Box &b)
{
    const double k = 0.5523;
    double cx = (b.x1 + b.x2) / 2.0, cy = (b.y1 + b.y2) / 2.0, rx = (b.x2 - b.x1) / 2.0, ry = (b.y2 - b.y1) / 2.0;
    auto P = [&](double dx, double dy) { return Pt{static_cast<int>(cx + dx * rx), static_cast<int>(cy + dy * ry)}; };
    return {P(1, 0),  P(1, k),   P(k, 1),  P(0, 1),   P(-k, 1), P(-1, k), P(-1, 0),
            P(-1, -k), P(-k, -1), P(0, -1), P(k, -1), P(1, -k), P(1, 0)};
}

// A metafile written by the filter, and its check.
struct Output {
    short rc = -1;
    Bytes wmf;
    qvxtest::WmfCheck check;
};

inline qvxtest::WmfCheckOptions SdwCheckOptions()
{
    qvxtest::WmfCheckOptions o;
    o.sizeCountsPlaceable = true;
    return o;
}

inline Output Convert(const Bytes &drawing, FILTEROPTION *opt = nullptr)
{
    qvxtest::TempDir dir;
    qvxtest::WriteFile(dir.Path("in.sdw"), drawing);
    Output o;
    o.rc = qvxtest::Load(QVXIMPORTFILTER, dir.Path("in.sdw"), dir.Path("out.wmf"), opt);
    o.wmf = qvxtest::ReadFile(dir.Path("out.wmf"));
    if (o.rc == 0) o.check = qvxtest::CheckWmf(o.wmf, SdwCheckOptions());
    return o;
}

// The records that the drawing's objects wrote: those after the opening
// sequence (which ends with SetROP2) and before the closing RestoreDC, the
// six deletes and the end-of-file record.
inline std::vector<qvxtest::WmfRecord> Body(const qvxtest::WmfCheck &c)
{
    std::vector<qvxtest::WmfRecord> out;
    bool in = false;
    for (const auto &r : c.records) {
        if (in) out.push_back(r);
        if (r.function == qvxtest::kWmfSetROP2) in = true;
    }
    if (out.size() >= 8) out.resize(out.size() - 8);
    return out;
}

// The functions of a list of records, for comparisons in tests.
inline std::vector<uint16_t> Functions(const std::vector<qvxtest::WmfRecord> &recs)
{
    std::vector<uint16_t> f;
    for (const auto &r : recs) f.push_back(r.function);
    return f;
}

}  // namespace sdwtest

#endif
