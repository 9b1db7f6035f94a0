// Placement helpers for front ends that build nodes while composites are
// open: a node's coordinates become relative to its position (the top-left
// of its box), and the position relative to every open composite, so that the
// writer's transforms bring them back to picture units.
#include "gen1.h"

namespace {

void UnitScales(PICOBJECT *node)
{
    if (node->xScale == 0.0f) node->xScale = 1.0f;
    if (node->yScale == 0.0f) node->yScale = 1.0f;
}

void Relative(PICPOINTF &p, const PICOBJECT *node)
{
    p.x = p.x - node->rcBox.left;
    p.y = p.y - node->rcBox.top;
}

void Relative(PICRECTF &r, const PICOBJECT *node)
{
    r.left = r.left - node->rcBox.left;
    r.top = r.top - node->rcBox.top;
    r.right = r.right - node->rcBox.left;
    r.bottom = r.bottom - node->rcBox.top;
}

// The box relative to the open composites, then the origin from it.
void Position(PICOBJECT *node)
{
    const PICWRITERSTATE &ps = picState;
    SHORT top = ps.nTransformDepth < PIC_MAXTRANSFORMS ? ps.nTransformDepth : PIC_MAXTRANSFORMS - 1;
    for (SHORT i = top; i >= 0; i--) {
        const PICOBJECT *level = ps.transforms[i].node;
        node->rcBox.left = node->rcBox.left - level->xOrg;
        node->rcBox.right = node->rcBox.right - level->xOrg;
        node->rcBox.top = node->rcBox.top - level->yOrg;
        node->rcBox.bottom = node->rcBox.bottom - level->yOrg;
    }
    node->xOrg = node->rcBox.left;
    node->yOrg = node->rcBox.top;
}

}  // namespace

void PicPlaceLine(PICOBJECT *node)
{
    UnitScales(node);
    Relative(node->line.ptEnd, node);
    Relative(node->line.ptStart, node);
    Position(node);
}

void PicPlaceArc(PICOBJECT *node)
{
    UnitScales(node);
    Relative(node->arc.ptEnd, node);
    Relative(node->arc.ptStart, node);
    Relative(node->arc.rcFrame, node);
    Position(node);
}

void PicPlaceFrame(PICOBJECT *node)
{
    UnitScales(node);
    Relative(node->box.rcFrame, node);
    Position(node);
}

void PicPlacePoints(PICPOINTF *points, SHORT count, PICOBJECT *node)
{
    UnitScales(node);
    for (SHORT i = 0; i < count; i++) Relative(points[i], node);
    Position(node);
}

void PicPlacePoint(PICPOINTF *point)
{
    const PICWRITERSTATE &ps = picState;
    SHORT top = ps.nTransformDepth < PIC_MAXTRANSFORMS ? ps.nTransformDepth : PIC_MAXTRANSFORMS - 1;
    for (SHORT i = top; i >= 0; i--) {
        const PICOBJECT *level = ps.transforms[i].node;
        point->x = point->x - level->xOrg;
        point->y = point->y - level->yOrg;
    }
}
