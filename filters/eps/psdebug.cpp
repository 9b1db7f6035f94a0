// The test entry of the interpreter: runs a snippet of PostScript through the
// main loop and describes the operand stack it leaves, one entry a line from
// the bottom: "<type> <attribute> <value or text>".
#include <cstdio>
#include <cstring>
#include <string>

#include "eps.h"
#include "epsdebug.h"

namespace {

// An unlisted type prints as "?", so a dump still goes through when an entry has an unexpected
// type.
const char *TypeName(SHORT t)
{
    switch (t) {
    case PS_NULL: return "null";
    case PS_INTEGER: return "int";
    case PS_BOOLEAN: return "bool";
    case PS_REAL: return "real";
    case PS_ARRAY: return "array";
    case PS_PROC: return "proc";
    case PS_STRING: return "string";
    case PS_NAME: return "name";
    case PS_MATRIX: return "matrix";
    case PS_FONT: return "font";
    case PS_HEXTEXT: return "hex";
    case PS_HEXDATA: return "hexdata";
    case PS_MARK: return "mark";
    case PS_SAVE: return "save";
    case PS_DICT: return "dict";
    default: return "?";
    }
}

// The context is the std::string to fill. It is cleared first, so an empty stack, where ps.top is
// -1, leaves an empty text.
void DumpStack(void *ctx)
{
    auto *out = static_cast<std::string *>(ctx);
    out->clear();
    for (SHORT i = 0; i <= ps.top; i++) {
        const PSOBJECT &o = ps.stack[i];
        // This buffer takes only the short formatted parts. Texts are appended straight to the
        // string, so their length is not bound by it.
        char line[64];
        std::snprintf(line, sizeof line, "%s %d ", TypeName(o.type), o.attribute);
        *out += line;
        // The dictionary test has to come before PsHoldsBlock, because a dictionary's block holds
        // slots and not text. Its entry count is printed instead.
        if (o.type == PS_REAL) {
            std::snprintf(line, sizeof line, "%.9g", static_cast<double>(o.f));
            *out += line;
        } else if (o.type == PS_DICT) {
            std::snprintf(line, sizeof line, "%u", static_cast<unsigned>(DictCount(o.h)));
            *out += line;
        } else if (PsHoldsBlock(o.type)) {
            *out += PsText(o.h);
        } else {
            *out += std::to_string(o.l);
        }
        *out += '\n';
    }
}

// Coordinates in a node are relative to its origin, which is added here: origin 100,50 and point
// 3,4 give " 103,54".
void Point(std::string &out, const PICOBJECT *n, PICPOINTF p)
{
    char t[64];
    std::snprintf(t, sizeof t, " %g,%g", static_cast<double>(n->xOrg + p.x), static_cast<double>(n->yOrg + p.y));
    out += t;
}

void Frame(std::string &out, const PICOBJECT *n, const PICRECTF &r)
{
    Point(out, n, {r.left, r.top});
    Point(out, n, {r.right, r.bottom});
}

// Prints one line a node, following lpNext for siblings and recursing for the children of paths. A
// null list prints nothing.
void DumpNodes(std::string &out, const PICOBJECT *n, int depth)
{
    for (; n != nullptr; n = n->lpNext) {
        char line[160];
        // The width argument pads an empty string, so depth 3 indents by six spaces.
        std::snprintf(line, sizeof line, "%*s%d s%d pen=%06X w=%d", 2 * depth, "", n->kind, n->style,
                      static_cast<unsigned>(n->penColor), n->penWidth);
        out += line;
        switch (n->kind) {
        case PIC_LINE:
            out += " pts";
            Point(out, n, n->line.ptStart);
            Point(out, n, n->line.ptEnd);
            break;
        case PIC_POLYGON:
        case PIC_POLYLINE: {
            std::snprintf(line, sizeof line, " fill=%02X/%06X pts", n->poly.fillFlags,
                          static_cast<unsigned>(n->poly.fillColor));
            out += line;
            // The points live behind a memory handle. A missing handle or a failed lock gives a
            // null pointer, which skips both the loop and the unlock.
            auto *pts = static_cast<const PICPOINTF *>(n->poly.hPoints ? GlobalLock(n->poly.hPoints) : nullptr);
            for (SHORT i = 0; pts != nullptr && i < n->poly.nPoints; i++) Point(out, n, pts[i]);
            if (pts != nullptr) GlobalUnlock(n->poly.hPoints);
            break;
        }
        case PIC_ARC:
        case PIC_CLOCKWISE_ARC:
        case PIC_CHORD:
        case PIC_PIE:
            std::snprintf(line, sizeof line, " fill=%02X/%06X pts", n->arc.fillFlags,
                          static_cast<unsigned>(n->arc.fillColor));
            out += line;
            Point(out, n, n->arc.ptStart);
            Point(out, n, n->arc.ptEnd);
            out += " frame";
            Frame(out, n, n->arc.rcFrame);
            break;
        case PIC_ELLIPSE:
            std::snprintf(line, sizeof line, " fill=%02X/%06X frame", n->box.fillFlags,
                          static_cast<unsigned>(n->box.fillColor));
            out += line;
            Frame(out, n, n->box.rcFrame);
            break;
        case PIC_LABEL: {
            auto *t = static_cast<const char *>(n->label.hText ? GlobalLock(n->label.hText) : nullptr);
            auto *f = static_cast<const char *>(n->label.hFace ? GlobalLock(n->label.hFace) : nullptr);
            // The precisions cut the text at 60 and the face at 30 characters, which leaves room
            // in the line for the numbers after them.
            std::snprintf(line, sizeof line, " \"%.60s\" face=%.30s h=%d w=%d angle=%d at", t ? t : "", f ? f : "",
                          n->label.fontHeight, n->label.fontWidth, n->angle);
            out += line;
            // A label is placed by its origin alone, so a zero point prints just that.
            Point(out, n, {0, 0});
            // The locks are given up only now because the formatting above reads through both
            // pointers.
            if (t != nullptr) GlobalUnlock(n->label.hText);
            if (f != nullptr) GlobalUnlock(n->label.hFace);
            break;
        }
        case PIC_OPEN_PATH:
        case PIC_CLOSED_PATH:
            std::snprintf(line, sizeof line, " fill=%02X/%06X", n->path.fillFlags,
                          static_cast<unsigned>(n->path.fillColor));
            out += line;
            break;
        default:
            break;
        }
        // Unlike the points, the box is printed as stored, without adding the origin.
        std::snprintf(line, sizeof line, " box=%g,%g,%g,%g\n", static_cast<double>(n->rcBox.left),
                      static_cast<double>(n->rcBox.top), static_cast<double>(n->rcBox.right),
                      static_cast<double>(n->rcBox.bottom));
        out += line;
        // Children follow their parent's line, one level deeper. Nodes at depth 64 are still
        // printed, but their children are not, which bounds the recursion.
        if ((n->kind == PIC_OPEN_PATH || n->kind == PIC_CLOSED_PATH) && depth < 64)
            DumpNodes(out, n->path.lpChild, depth + 1);
    }
}

struct DumpTarget {
    EpsRun *run;
};

// The callback handed to InterpretSnippet. It copies what it needs out of the globals ps, psPath
// and gs into the run, so the result no longer depends on them.
void DumpAll(void *ctx)
{
    EpsRun *run = static_cast<DumpTarget *>(ctx)->run;
    DumpStack(&run->stack);
    run->list.clear();
    // The list starts with a head node that is stepped over. A missing head leaves the list text
    // empty.
    if (psPath.head != nullptr) DumpNodes(run->list, psPath.head->lpNext, 0);
    run->why = ps.szWhy;
    char line[256];
    // A state line longer than the buffer is cut, not overrun. A font without a name shows as "-".
    std::snprintf(line, sizeof line, "ctm=%g,%g,%g,%g,%g,%g color=%06X width=%g dash=%d font=%s/%d point=%g,%g user=%g,%g",
                  static_cast<double>(gs.ctm[0]), static_cast<double>(gs.ctm[1]), static_cast<double>(gs.ctm[2]),
                  static_cast<double>(gs.ctm[3]), static_cast<double>(gs.ctm[4]), static_cast<double>(gs.ctm[5]),
                  static_cast<unsigned>(gs.colorRef), static_cast<double>(gs.lineWidth), static_cast<int>(gs.dashCount),
                  gs.currentFont.hName != nullptr ? PsText(gs.currentFont.hName) : "-", gs.currentFont.size,
                  static_cast<double>(gs.picturePoint[0]), static_cast<double>(gs.picturePoint[1]),
                  static_cast<double>(gs.userPoint[0]), static_cast<double>(gs.userPoint[1]));
    run->state = line;
}

}  // namespace

// Returns a copy, so the text outlives the next InitInterpreter, which empties ps.szWhy.
std::string EpsLastFailure(void) { return ps.szWhy; }

EpsRun EpsRunSnippet(const std::string &text, FILTEROPTION *lpOption)
{
    EpsRun run;
    // The option is installed just for this run and set back to null below, so the progress code
    // cannot call through a pointer whose owner has gone.
    lpEPSOption = lpOption;
    // The target points at the local run, so DumpAll must write through it before this function
    // returns.
    DumpTarget target{&run};
    run.result = InterpretSnippet(text.data(), text.size(), &run.code, DumpAll, &target);
    lpEPSOption = nullptr;
    return run;
}
