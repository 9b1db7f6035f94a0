// Helpers of the second-generation writer's tests: nodes built by hand,
// a list written to a file, the records read back through the checker.
// The same tests run on both forms (tests/gen2 plain, tests/gen2_om the
// HP-GL form); QVX_GEN2_HPGL tells which one is compiled.
#ifndef QVX_G2HELPERS_H
#define QVX_G2HELPERS_H

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "gen2.h"
#include "hookedtest.h"
#include "qvxhooks.h"
#include "testutil.h"
#include "wmfcheck.h"

namespace g2 {

using Pts = std::vector<G2POINT>;

// Links the nodes in argument order through lpNext and returns the head, or null for an empty
// list. Each entry must be non-null: after a null one the next node would become the head and the
// earlier nodes would be lost.
inline DRAWOBJECT *Chain(std::initializer_list<DRAWOBJECT *> nodes)
{
    DRAWOBJECT *first = nullptr, *last = nullptr;
    for (DRAWOBJECT *n : nodes) {
        if (last != nullptr) last->lpNext = n;
        else first = n;
        last = n;
    }
    return first;
}

// Copies n bytes into a new block, so the source may be a temporary; the block is unlocked again
// before its handle is returned.
inline HGLOBAL Block(const void *data, size_t n)
{
    HGLOBAL h = G2AllocBlock(static_cast<DWORD>(n));
    std::memcpy(G2LockBlock(h), data, n);
    G2UnlockBlock(h);
    return h;
}

// Needs at least one point, since p[0] seeds the box. The edges are the extreme coordinates
// themselves: (10,40) and (30,20) give left 10, top 20, right 30, bottom 40.
inline G2RECT BoundsOf(const Pts &p)
{
    G2RECT r{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const G2POINT &q : p) {
        r.left = std::min(r.left, q.x);
        r.right = std::max(r.right, q.x);
        r.top = std::min(r.top, q.y);
        r.bottom = std::max(r.bottom, q.y);
    }
    return r;
}

inline DRAWOBJECT *Node(BYTE kind)
{
    DRAWOBJECT *n = NewDrawObject();
    n->bKind = kind;
    n->nPenWidth = n->nPenWidthY = 1;
    return n;
}

inline DRAWOBJECT *PointNode(BYTE kind, const Pts &p, BYTE fill = 0, COLORREF crFill = 0)
{
    DRAWOBJECT *n = Node(kind);
    n->poly.bFill = fill;
    n->poly.crFill = crFill;
    // An empty list gives a null handle and a count of 0, and rcBox stays as Node left it.
    n->poly.hPoints = p.empty() ? nullptr : Block(p.data(), p.size() * sizeof(G2POINT));
    n->poly.nPoints = static_cast<SHORT>(p.size());
    if (!p.empty()) n->rcBox = BoundsOf(p);
    return n;
}

inline DRAWOBJECT *FrameNode(BYTE kind, SHORT l, SHORT t, SHORT r, SHORT b, BYTE fill = 0)
{
    DRAWOBJECT *n = Node(kind);
    n->frame.rcFrame = G2RECT{l, t, r, b};
    n->frame.bFill = fill;
    n->rcBox = n->frame.rcFrame;
    return n;
}

inline DRAWOBJECT *ArcNode(BYTE kind, G2RECT f, G2POINT s, G2POINT e, BYTE fill = 0)
{
    DRAWOBJECT *n = Node(kind);
    n->arc.rcFrame = f;
    n->arc.ptStart = s;
    n->arc.ptEnd = e;
    n->arc.bFill = fill;
    n->rcBox = f;
    return n;
}

inline DRAWOBJECT *LineNode(G2POINT s, G2POINT e)
{
    DRAWOBJECT *n = Node(DK_LINE);
    n->line.ptStart = s;
    n->line.ptEnd = e;
    // Sorted per axis, while ptStart and ptEnd keep the direction: (50,10) to (20,40) gives the
    // box 20, 10, 50, 40.
    n->rcBox = G2RECT{std::min(s.x, e.x), std::min(s.y, e.y), std::max(s.x, e.x), std::max(s.y, e.y)};
    return n;
}

inline DRAWOBJECT *LabelNode(const std::string &text, SHORT x, SHORT y, SHORT height, BYTE align)
{
    DRAWOBJECT *n = Node(DK_LABEL);
    n->xOrg = x;
    n->yOrg = y;
    // The block includes the terminating zero but cchText does not: "abc" takes 4 bytes and counts
    // 3.
    n->label.hText = Block(text.data(), text.size() + 1);
    n->label.cchText = static_cast<SHORT>(text.size());
    n->label.nHeight = n->label.nWidth = height;
    n->label.bAlign = align;
    n->rcBox = G2RECT{x, y, x, y};
    return n;
}

// The box is taken as given and not computed from the children, so a test that depends on it must
// pass one that fits.
inline DRAWOBJECT *Container(BYTE kind, std::initializer_list<DRAWOBJECT *> children, G2RECT box = {0, 0, 100, 100})
{
    DRAWOBJECT *n = Node(kind);
    n->lpChild = Chain(children);
    n->rcBox = box;
    return n;
}

// check is filled only when rc is 0; after a failed write it keeps its defaults, while bytes still
// holds what the file contains.
struct Written {
    SHORT rc = -1;
    qvxtest::Bytes bytes;
    qvxtest::WmfCheck check;
    std::string path;
};

// Writes the list (then frees it) into a file of dir, with an option record
// of the given dpi (none when opt is null) and the writer flags.
inline Written Write(const qvxtest::TempDir &dir, DRAWOBJECT *list, FILTEROPTION *opt, SHORT yUp = 1,
                     SHORT scale = 1, const std::string &name = "out.wmf")
{
    Written w;
    w.path = dir.Path(name);
    STREAM fp = StmOpen(w.path.c_str(), "wb+");
    g2State.lpOption = opt;
    g2State.fYUp = yUp;
    g2State.fScaleNodes = scale;
    // This changes the caller's record: bit 0 stays set after the call.
    if (opt != nullptr) opt->dwOption |= 1;
    w.rc = WriteMetafile(fp, list);
    StmClose(fp);
    FreeObjectList(list);
    // The state outlives this call, so the pointer to the caller's record is dropped; the two
    // flags stay, and the next Write sets them anew.
    g2State.lpOption = nullptr;
    w.bytes = qvxtest::ReadFile(w.path);
    if (w.rc == 0) w.check = qvxtest::CheckWmf(w.bytes);
    return w;
}

}  // namespace g2

#endif
