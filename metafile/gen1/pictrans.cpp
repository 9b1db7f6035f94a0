// Coordinate transforms: a node's coordinates into metafile units, in place.
// The chain is the node's own rotation about its rotation centre, its scale
// and its origin; then each open composite or path level, innermost first,
// with that level's rotation, scale and origin; last the picture divisor.
//
// Angles are brought into 0..3599 first, so a negative angle turns the same
// way as its positive equivalent (a node of -900 is a node of 2700).
#include <cmath>

#include "gen1.h"

namespace {

// Carries points, lines, arcs, frames and point lists through one shared chain of steps, each
// shape supplying its own way to turn, scale and divide. The public transforms pass these ways to
// Chain as lambdas; Chain alone fixes the order and reads the open levels and the divisor from
// picState. Results overwrite the input, so transforming the same coordinates twice applies the
// chain twice. Coordinates stay FLOAT throughout, and rounding to 16 bits is left to the callers.
struct SINCOS {
    FLOAT s;
    FLOAT c;
};

// The factor is 1/1800, so tenths of a degree become a fraction of a half turn and then radians:
// 900 gives about 1.5708. With pi cut to five decimals the cosine of a quarter turn is tiny but
// not exactly 0.
SINCOS Angle(SHORT a)
{
    double r = static_cast<double>(static_cast<FLOAT>(a) * 0.000555555569f) * 3.14159;
    return SINCOS{static_cast<FLOAT>(std::sin(r)), static_cast<FLOAT>(std::cos(r))};
}

// PicNormalAngle yields 0 to 3599, so anything but a full number of turns counts as rotated; -900
// does, as 2700.
bool Rotated(const PICOBJECT *node) { return PicNormalAngle(node->angle) > 0; }

void Turn(PICPOINTF &p, FLOAT cx, FLOAT cy, SINCOS t)
{
    // Both differences are taken before p changes, since each result needs the old x and the old
    // y. With y growing downwards a positive angle turns counterclockwise: at 900 the point (10,
    // 0) about (0, 0) goes to (0, -10).
    FLOAT dx = p.x - cx, dy = p.y - cy;
    FLOAT x = cx + dx * t.c + dy * t.s;
    FLOAT y = cy + dy * t.c - dx * t.s;
    p.x = x;
    p.y = y;
}

// The frame of a rotated rectangle: the bounding box of its four corners
// turned about (cx, cy).
void TurnFrame(PICRECTF &r, FLOAT cx, FLOAT cy, SINCOS t)
{
    // The edges are made relative to the centre, so the corners turn about (0, 0) and the centre
    // is added back once at the end.
    FLOAT l = r.left - cx, rt = r.right - cx, tp = r.top - cy, b = r.bottom - cy;
    PICPOINTF c[4] = {{l, tp}, {l, b}, {rt, b}, {rt, tp}};
    FLOAT minx = 0, miny = 0, maxx = 0, maxy = 0;
    for (int i = 0; i < 4; i++) {
        Turn(c[i], 0.0f, 0.0f, t);
        // The first corner seeds all four limits; the zeros they start with would otherwise count
        // as a corner. A frame from (0, 0) to (100, 40) turned by 900 about (0, 0) becomes left 0,
        // top -100, right 40, bottom 0.
        if (i == 0 || c[i].x < minx) minx = c[i].x;
        if (i == 0 || c[i].y < miny) miny = c[i].y;
        if (i == 0 || c[i].x > maxx) maxx = c[i].x;
        if (i == 0 || c[i].y > maxy) maxy = c[i].y;
    }
    r.left = minx + cx;
    r.top = miny + cy;
    r.right = maxx + cx;
    r.bottom = maxy + cy;
}

// A node scale of 0 stands for unscaled; taken literally it would collapse the shape onto its
// origin.
FLOAT Scale(FLOAT s) { return s == 0.0f ? 1.0f : s; }

// A divisor of 0 counts as 1, which avoids a division by zero.
FLOAT Divisor(void) { return static_cast<FLOAT>(picState.wDivisor ? picState.wDivisor : 1); }

void ScaleMove(PICPOINTF &p, FLOAT sx, FLOAT sy, FLOAT ox, FLOAT oy)
{
    // Scaling comes before the move, so the offset itself is not scaled.
    p.x = p.x * sx;
    p.y = p.y * sy;
    p.x = p.x + ox;
    p.y = p.y + oy;
}

void ScaleMove(PICRECTF &r, FLOAT sx, FLOAT sy, FLOAT ox, FLOAT oy)
{
    r.left = r.left * sx;
    r.right = r.right * sx;
    r.top = r.top * sy;
    r.bottom = r.bottom * sy;
    r.left = r.left + ox;
    r.right = r.right + ox;
    r.top = r.top + oy;
    r.bottom = r.bottom + oy;
}

void Divide(PICPOINTF &p)
{
    FLOAT d = Divisor();
    p.x = p.x / d;
    p.y = p.y / d;
}

void Divide(PICRECTF &r)
{
    FLOAT d = Divisor();
    r.left = r.left / d;
    r.top = r.top / d;
    r.right = r.right / d;
    r.bottom = r.bottom / d;
}

// Runs the chain over one shape: rotate(node of the step) turns the shape,
// scaleMove(sx, sy, ox, oy) scales and moves it, divide() ends it.
template <typename ROTATE, typename SCALEMOVE, typename DIVIDE>
void Chain(PICOBJECT *node, SHORT level, ROTATE rotate, SCALEMOVE scaleMove, DIVIDE divide)
{
    if (Rotated(node)) rotate(node);
    // The node at (10, 20) with scale 2 and origin (100, 100) lands on (120, 140); with no levels
    // open and a divisor of 2 the chain ends at (60, 70).
    scaleMove(Scale(node->xScale), Scale(node->yScale), node->xOrg, node->yOrg);
    const PICWRITERSTATE &ps = picState;
    // The depth is capped at the last slot of the transforms array, so a deeper nesting cannot
    // read past it. A negative depth skips the loop.
    SHORT top = ps.nTransformDepth < PIC_MAXTRANSFORMS ? ps.nTransformDepth : PIC_MAXTRANSFORMS - 1;
    // Runs from the innermost level outwards and stops after the given level; 0 includes all open
    // ones.
    for (SHORT i = top; i >= level && i >= 0; i--) {
        const PICTRANSFORM &L = ps.transforms[i];
        if (Rotated(L.node)) rotate(L.node);
        // A level's scale is used as stored, without the 0-means-1 rule applied to the node's own.
        scaleMove(L.xScale, L.yScale, L.node->xOrg, L.node->yOrg);
    }
    // The divisor comes last and once, so it shrinks the origins together with the shape.
    divide();
}

}  // namespace

// ---------------------------------------------------------------- rotations

void PicRotatePoint(PICPOINTF *point, PICOBJECT *node)
{
    Turn(*point, node->xCentre, node->yCentre, Angle(PicNormalAngle(node->angle)));
}

void PicRotateLine(PICOBJECT *line, PICOBJECT *angleNode)
{
    // The angle comes from angleNode, while the centre is the line's own. The two nodes differ
    // when Chain turns the line for an open level.
    SINCOS t = Angle(PicNormalAngle(angleNode->angle));
    Turn(line->line.ptStart, line->xCentre, line->yCentre, t);
    Turn(line->line.ptEnd, line->xCentre, line->yCentre, t);
}

void PicRotateArc(PICOBJECT *arc, PICOBJECT *angleNode)
{
    SHORT a = PicNormalAngle(angleNode->angle);
    // Only quarter turns are applied; at 450, for instance, points and frame all stay as they are.
    // An upright frame cannot describe a tilted ellipse, and such arcs are drawn as points
    // instead.
    if (a % 900 != 0) return;
    SINCOS t = Angle(a);
    Turn(arc->arc.ptStart, arc->xCentre, arc->yCentre, t);
    Turn(arc->arc.ptEnd, arc->xCentre, arc->yCentre, t);
    TurnFrame(arc->arc.rcFrame, arc->xCentre, arc->yCentre, t);
}

void PicRotateRect(PICRECTF *rect, PICOBJECT *node)
{
    SHORT a = PicNormalAngle(node->angle);
    // The same limit as for arcs: a box at another angle is no longer a frame, and its corners go
    // through PicRotatePoints.
    if (a % 900 != 0) return;
    TurnFrame(*rect, node->xCentre, node->yCentre, Angle(a));
}

void PicRotatePoints(PICPOINTF *points, SHORT count, PICOBJECT *node)
{
    // Sine and cosine are worked out once for the whole list. Unlike frames, points can be turned
    // by any angle.
    SINCOS t = Angle(PicNormalAngle(node->angle));
    for (SHORT i = 0; i < count; i++) Turn(points[i], node->xCentre, node->yCentre, t);
}

// ---------------------------------------------------------------- transforms

void PicTransformPoint(PICPOINTF *point, PICOBJECT *node, SHORT level)
{
    Chain(
        node, level, [point](PICOBJECT *n) { PicRotatePoint(point, n); },
        [point](FLOAT sx, FLOAT sy, FLOAT ox, FLOAT oy) { ScaleMove(*point, sx, sy, ox, oy); },
        [point] { Divide(*point); });
}

void PicTransformLine(PICOBJECT *node, SHORT level)
{
    PICLINEPART &l = node->line;
    Chain(
        node, level, [node](PICOBJECT *n) { PicRotateLine(node, n); },
        [&l](FLOAT sx, FLOAT sy, FLOAT ox, FLOAT oy) {
            ScaleMove(l.ptEnd, sx, sy, ox, oy);
            ScaleMove(l.ptStart, sx, sy, ox, oy);
        },
        [&l] {
            Divide(l.ptEnd);
            Divide(l.ptStart);
        });
}

void PicTransformArc(PICOBJECT *node, SHORT level)
{
    PICARCPART &a = node->arc;
    Chain(
        node, level, [node](PICOBJECT *n) { PicRotateArc(node, n); },
        [&a](FLOAT sx, FLOAT sy, FLOAT ox, FLOAT oy) {
            ScaleMove(a.ptStart, sx, sy, ox, oy);
            ScaleMove(a.ptEnd, sx, sy, ox, oy);
            ScaleMove(a.rcFrame, sx, sy, ox, oy);
        },
        [&a] {
            Divide(a.ptStart);
            Divide(a.ptEnd);
            Divide(a.rcFrame);
        });
}

void PicTransformRect(PICRECTF *rect, PICOBJECT *node, SHORT level)
{
    // The node supplies angle, centre, scale and origin, while only rect is changed; rect may be a
    // field of that same node.
    Chain(
        node, level, [rect](PICOBJECT *n) { PicRotateRect(rect, n); },
        [rect](FLOAT sx, FLOAT sy, FLOAT ox, FLOAT oy) { ScaleMove(*rect, sx, sy, ox, oy); },
        [rect] { Divide(*rect); });
}

void PicTransformPoints(PICPOINTF *points, SHORT count, PICOBJECT *node, SHORT level)
{
    // An empty list has nothing to change, so the chain is not run.
    if (count <= 0) return;
    Chain(
        node, level, [points, count](PICOBJECT *n) { PicRotatePoints(points, count, n); },
        [points, count](FLOAT sx, FLOAT sy, FLOAT ox, FLOAT oy) {
            for (SHORT i = 0; i < count; i++) ScaleMove(points[i], sx, sy, ox, oy);
        },
        [points, count] {
            for (SHORT i = 0; i < count; i++) Divide(points[i]);
        });
}
