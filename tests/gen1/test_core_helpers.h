// Helpers of the writer's core, shape and path tests: building display-list
// nodes, writing a picture to a file, and reading the records back through
// the structural checker.
#ifndef QVX_TEST_CORE_HELPERS_H
#define QVX_TEST_CORE_HELPERS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "gen1.h"
#include "hookedtest.h"
#include "qvxhooks.h"
#include "testutil.h"
#include "wmfcheck.h"

namespace g1 {

using Points = std::vector<PICPOINTF>;

inline PICOBJECT *Chain(std::initializer_list<PICOBJECT *> nodes)
{
    PICOBJECT *first = nullptr, *last = nullptr;
    for (PICOBJECT *n : nodes) {
        if (last != nullptr) last->lpNext = n;
        else first = n;
        last = n;
    }
    return first;
}

inline HGLOBAL PointBlock(const Points &pts)
{
    HGLOBAL h = PicNewPoints(static_cast<SHORT>(pts.size()));
    if (h == nullptr) return nullptr;
    std::memcpy(GlobalLock(h), pts.data(), pts.size() * sizeof(PICPOINTF));
    GlobalUnlock(h);
    return h;
}

inline PICOBJECT *PointNode(BYTE kind, const Points &pts, BYTE fill = 0, COLORREF fillColor = 0)
{
    PICOBJECT *n = PicNewObject(kind);
    n->poly.fillFlags = fill;
    n->poly.fillColor = fillColor;
    n->poly.hPoints = pts.empty() ? nullptr : PointBlock(pts);
    n->poly.nPoints = static_cast<SHORT>(pts.size());
    return n;
}

// Rectangle, Round Rect or Ellipse with its frame; rcBox as the frame too.
// Frames drawn as records keep top above bottom, as the picture's Y axis
// points up: ImageMagick draws no ellipse or round rectangle whose device
// top lies below its bottom.
inline PICOBJECT *BoxNode(BYTE kind, FLOAT l, FLOAT t, FLOAT r, FLOAT b, BYTE fill = 0, COLORREF fillColor = 0)
{
    PICOBJECT *n = PicNewObject(kind);
    n->box.fillFlags = fill;
    n->box.fillColor = fillColor;
    n->box.rcFrame = PICRECTF{l, t, r, b};
    n->rcBox = PICRECTF{l, t, r, b};
    return n;
}

inline PICOBJECT *ArcNode(BYTE kind, PICPOINTF start, PICPOINTF end, PICRECTF frame, BYTE fill = 0,
                          COLORREF fillColor = 0)
{
    PICOBJECT *n = PicNewObject(kind);
    n->arc.fillFlags = fill;
    n->arc.fillColor = fillColor;
    n->arc.ptStart = start;
    n->arc.ptEnd = end;
    n->arc.rcFrame = frame;
    n->rcBox = frame;
    return n;
}

inline PICOBJECT *LineNode(FLOAT x1, FLOAT y1, FLOAT x2, FLOAT y2)
{
    PICOBJECT *n = PicNewObject(PIC_LINE);
    n->line.ptStart = PICPOINTF{x1, y1};
    n->line.ptEnd = PICPOINTF{x2, y2};
    return n;
}

inline PICOBJECT *PathNode(BYTE kind, PICOBJECT *children, BYTE fill = 0, COLORREF fillColor = 0)
{
    PICOBJECT *n = PicNewObject(kind);
    n->path.fillFlags = fill;
    n->path.fillColor = fillColor;
    n->path.lpChild = children;
    return n;
}

inline PICOBJECT *CompositeNode(PICOBJECT *children, FLOAT xOrg = 0, FLOAT yOrg = 0, FLOAT xScale = 0,
                                FLOAT yScale = 0, SHORT angle = 0)
{
    PICOBJECT *n = PicNewObject(PIC_COMPOSITE);
    n->comp.lpChild = children;
    n->xOrg = xOrg;
    n->yOrg = yOrg;
    n->xScale = xScale;
    n->yScale = yScale;
    n->angle = angle;
    return n;
}

// Writes a picture with the given bounds (left, top, right, bottom, Y up as
// the front ends store them) and frees the list afterwards, as a front end
// does. Returns WritePicture's result.
inline SHORT WriteList(const std::string &path, PICOBJECT *list, PICRECTF bounds, FILTEROPTION *opt)
{
    PICTURELIST *pl = PicNewPictureList(&bounds, list);
    if (pl == nullptr) return -1;
    SHORT rc = WritePicture(const_cast<LPSTR>(path.c_str()), pl, opt);
    FreePictureList(pl);
    return rc;
}

// The picture the shape and path tests draw on: 0..1000 both ways, Y up.
inline PICRECTF Page() { return PICRECTF{0, 1000, 1000, 0}; }

// Records of the picture itself: between the opening sequence (up to and
// including SetROP2(13)) and the closing RestoreDC.
inline std::vector<qvxtest::WmfRecord> PictureRecords(const qvxtest::WmfCheck &c)
{
    std::vector<qvxtest::WmfRecord> out;
    size_t i = 0;
    while (i < c.records.size() && c.records[i].function != qvxtest::kWmfSetROP2) i++;
    for (i++; i < c.records.size(); i++) {
        if (c.records[i].function == qvxtest::kWmfRestoreDC) break;
        out.push_back(c.records[i]);
    }
    return out;
}

inline std::vector<uint16_t> Functions(const std::vector<qvxtest::WmfRecord> &recs)
{
    std::vector<uint16_t> f;
    for (const auto &r : recs) f.push_back(r.function);
    return f;
}

// Parameter words of a record as signed values.
inline std::vector<int16_t> Shorts(const qvxtest::WmfRecord &r)
{
    std::vector<int16_t> v;
    for (size_t i = 0; i < r.WordCount(); i++) v.push_back(r.Short(i));
    return v;
}

// Points of a Polyline or Polygon record as (x, y) pairs.
inline std::vector<std::pair<int, int>> PolyPoints(const qvxtest::WmfRecord &r)
{
    std::vector<std::pair<int, int>> pts;
    size_t n = r.Word(0);
    for (size_t i = 0; i < n; i++) pts.emplace_back(r.Short(1 + 2 * i), r.Short(2 + 2 * i));
    return pts;
}

// The picture's records without pen and brush changes.
inline std::vector<qvxtest::WmfRecord> DrawnRecords(const qvxtest::WmfCheck &c)
{
    std::vector<qvxtest::WmfRecord> out;
    for (const auto &r : PictureRecords(c)) {
        if (r.function == qvxtest::kWmfSelectObject || r.function == qvxtest::kWmfDeleteObject ||
            r.function == qvxtest::kWmfCreatePenIndirect || r.function == qvxtest::kWmfCreateBrushIndirect)
            continue;
        out.push_back(r);
    }
    return out;
}

// The points a node's block holds now.
inline Points NodePoints(const PICOBJECT *node)
{
    Points out;
    if (node->poly.nPoints <= 0) return out;
    PICPOINTF *p = PicLockPoints(node->poly.hPoints, node->poly.nPoints);
    if (p == nullptr) return out;
    out.assign(p, p + node->poly.nPoints);
    GlobalUnlock(node->poly.hPoints);
    return out;
}

inline void ExpectPoint(const PICPOINTF &p, FLOAT x, FLOAT y)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
}

// A test with the platform hooks reset, a block check at the end and a
// temporary folder.
class WriterTest : public qvxtest::HookedTest {
protected:
    qvxtest::TempDir dir_;
    std::string Out(const std::string &name = "out.wmf") const { return dir_.Path(name); }

    // Writes the list on the page, checks the file and its rendering, and
    // returns the check.
    qvxtest::WmfCheck WriteAndCheck(PICOBJECT *list, PICRECTF bounds = Page(), const std::string &name = "out.wmf")
    {
        std::string path = Out(name);
        SHORT rc = WriteList(path, list, bounds, nullptr);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(qvxtest::WmfIsValid(path));
        qvxtest::WmfCheck c = qvxtest::CheckWmfFile(path);
        EXPECT_TRUE(c.ok) << c.error;
        return c;
    }
};

// A writer test that restores $QVX_WININI afterwards; with clearIni the test
// starts without one (TrueType off, whatever the environment says).
class IniWriterTest : public WriterTest {
protected:
    explicit IniWriterTest(bool clearIni = false) : clearIni_(clearIni) {}
    void SetUp() override
    {
        WriterTest::SetUp();
        const char *old = std::getenv("QVX_WININI");
        hadIni_ = old != nullptr;
        if (hadIni_) oldIni_ = old;
        if (clearIni_) unsetenv("QVX_WININI");
    }
    void TearDown() override
    {
        if (hadIni_)
            setenv("QVX_WININI", oldIni_.c_str(), 1);
        else
            unsetenv("QVX_WININI");
        WriterTest::TearDown();
    }

private:
    bool clearIni_;
    bool hadIni_ = false;
    std::string oldIni_;
};

}  // namespace g1

#endif
