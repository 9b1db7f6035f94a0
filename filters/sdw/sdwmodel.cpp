// The in-memory drawing: placing objects in node lists, the page's shared
// attribute table, and freeing.
//
// Attributes are shared through one chain per type in the page's table: a
// new attribute is compared with the first entry of its type's chain only;
// an equal one takes that entry's index, any other becomes a new entry at
// the end of the chain. Every attribute takes a slot, shared or not, and the
// table holds one entry per slot (an entry whose slot was shared stays
// empty). The table grows geometrically and the reader keeps each chain's
// last entry, so a large drawing loads in linear time.
#include <cstring>

#include "sdw.h"

LONG SDWCoordValue(LONG lValue, SHORT nFlag)
{
    if (nFlag == 0) return lValue;
    return lValue < 0 ? lValue - 1 : lValue + 1;
}

short PlaceSDWObject(SDWNODE **pCurrent, WORD wKind, DWORD cbData, DWORD nAttributes, SDWNODE **ppNode)
{
    SDWREADERSTATE &rs = sdwReader;
    SDWNODE *node;
    if (rs.fFirstObject || rs.fChildPending) {
        // The root, or a group's first child node. A group without children
        // leaves its node current: what it held goes before the node is
        // filled again.
        node = *pCurrent;
        FreeSDWNodeContents(node);
    } else {
        node = static_cast<SDWNODE *>(SupAlloc(sizeof(SDWNODE)));
        if (node == nullptr) return 64;
        node->lpPrevious = *pCurrent;
        (*pCurrent)->lpNext = node;
        *pCurrent = node;
    }
    node->wKind = wKind;
    node->wFormat = 0x100;
    rs.nAttrPos = 0;
    node->lpData = SupAlloc(cbData);
    if (node->lpData == nullptr) return 64;
    if (nAttributes > 0) {
        node->lpAttributes = static_cast<DWORD *>(SupAlloc(nAttributes * static_cast<DWORD>(sizeof(DWORD))));
        if (node->lpAttributes == nullptr) return 64;
        node->nAttributes = nAttributes;
    }
    *ppNode = node;
    return 0;
}

namespace {

// Makes room for one more entry than the page's slots; 0 or 64.
short GrowSDWTable(SDWPAGE *page, DWORD nEntries)
{
    if (nEntries <= page->nTableCapacity) return 0;
    DWORD cap = page->nTableCapacity < 8 ? 8 : page->nTableCapacity;
    while (cap < nEntries) {
        if (cap > 0x7FFFFFFFu / sizeof(SDWATTRENTRY) / 2) return 64;
        cap *= 2;
    }
    auto *table = static_cast<SDWATTRENTRY *>(SupReAlloc(page->lpAttributeTable, cap * sizeof(SDWATTRENTRY)));
    if (table == nullptr) return 64;
    std::memset(table + page->nTableCapacity, 0, (cap - page->nTableCapacity) * sizeof(SDWATTRENTRY));
    page->lpAttributeTable = table;
    page->nTableCapacity = cap;
    return 0;
}

bool SameColor(const BYTE *a, const BYTE *b) { return std::memcmp(a, b, 4) == 0; }

}  // namespace

short CompareSDWAttribute(const void *lpStored, const void *lpNew, WORD wType)
{
    if (lpStored == nullptr || lpNew == nullptr) return 1;
    switch (wType) {
    case SDWA_FONT: {
        auto *a = static_cast<const SDWFONTATTR *>(lpStored);
        auto *b = static_cast<const SDWFONTATTR *>(lpNew);
        bool same = a->wStyle == b->wStyle && a->nHeight == b->nHeight && a->nHeightFlag == b->nHeightFlag &&
                    a->nWidth == b->nWidth && a->nWidthFlag == b->nWidthFlag && a->nAngle == b->nAngle &&
                    a->nOrientation == b->nOrientation && a->bCharSet == b->bCharSet &&
                    std::strncmp(a->szFace, b->szFace, sizeof a->szFace) == 0;
        return same ? 0 : 1;
    }
    case SDWA_LINESTYLE: {
        auto *a = static_cast<const SDWLINESTYLEATTR *>(lpStored);
        auto *b = static_cast<const SDWLINESTYLEATTR *>(lpNew);
        bool same = a->wStyle == b->wStyle && SameColor(a->color, b->color) && a->nWidth == b->nWidth &&
                    a->nWidthFlag == b->nWidthFlag && a->lWidth == b->lWidth;
        return same ? 0 : 1;
    }
    case SDWA_FILL: {
        auto *a = static_cast<const SDWFILLATTR *>(lpStored);
        auto *b = static_cast<const SDWFILLATTR *>(lpNew);
        if (a->wFlags != b->wFlags) return 1;
        if (a->lpPattern != nullptr || b->lpPattern != nullptr) return a->lpPattern == b->lpPattern ? 0 : 1;
        return SameColor(a->color, b->color) ? 0 : 1;
    }
    case SDWA_COLOR:
        return SameColor(static_cast<const SDWCOLORATTR *>(lpStored)->bgr0,
                         static_cast<const SDWCOLORATTR *>(lpNew)->bgr0)
                   ? 0
                   : 1;
    case SDWA_LINEENDS:
    case SDWA_BITMAPB:
    case SDWA_BITMAPA:
        return std::memcmp(lpStored, lpNew, sizeof(SDWWORDATTR)) == 0 ? 0 : 1;
    case SDWA_TEXTEXTRA:
        return std::strcmp(static_cast<const SDWTEXTEXTRAATTR *>(lpStored)->lpString,
                           static_cast<const SDWTEXTEXTRAATTR *>(lpNew)->lpString) == 0
                   ? 0
                   : 1;
    default:
        return 1;
    }
}

LONG FindOrAddSDWAttribute(WORD wType, const void *lpRecord)
{
    SDWREADERSTATE &rs = sdwReader;
    SDWPAGE *page = rs.lpPage;
    LONG head = rs.heads[wType];
    // A head at or past the slots, or an entry of another type there: the
    // type has no chain yet.
    if (static_cast<DWORD>(head) >= page->nSlots || page->lpAttributeTable[head].wType != wType ||
        page->lpAttributeTable[head].lpData == nullptr) {
        rs.heads[wType] = rs.tails[wType] = static_cast<LONG>(page->nSlots);
        return static_cast<LONG>(page->nSlots);
    }
    if (CompareSDWAttribute(page->lpAttributeTable[head].lpData, lpRecord, wType) == 0) return head;
    page->lpAttributeTable[rs.tails[wType]].lLink = static_cast<LONG>(page->nSlots);
    rs.tails[wType] = static_cast<LONG>(page->nSlots);
    return static_cast<LONG>(page->nSlots);
}

short StoreSDWAttribute(SDWNODE *node, WORD wType, void *lpRecord)
{
    SDWREADERSTATE &rs = sdwReader;
    SDWPAGE *page = rs.lpPage;
    if (rs.nAttrPos >= node->nAttributes || page->nSlots >= 0x7FFFFFFFu ||
        GrowSDWTable(page, page->nSlots + 1) != 0) {
        FreeSDWAttributeRecord(wType, lpRecord);
        return 64;
    }
    LONG index;
    if (rs.fFirstObject) {
        // The file's first object fills the table from entry 0 without
        // comparing; the chain heads stay at 0.
        index = static_cast<LONG>(page->nSlots);
    } else {
        index = FindOrAddSDWAttribute(wType, lpRecord);
    }
    SDWATTRENTRY &e = page->lpAttributeTable[page->nSlots];
    if (static_cast<DWORD>(index) == page->nSlots) {
        e.wType = wType;
        e.lpData = lpRecord;
        e.lLink = -1;
    } else {
        FreeSDWAttributeRecord(wType, lpRecord);
    }
    page->nSlots++;
    node->lpAttributes[rs.nAttrPos++] = static_cast<DWORD>(index);
    return 0;
}

// ---------------------------------------------------------------- freeing

void FreeSDWAttributeRecord(WORD wType, void *lpRecord)
{
    if (lpRecord == nullptr) return;
    if (wType == SDWA_FILL) {
        SDWPATTERN *pat = static_cast<SDWFILLATTR *>(lpRecord)->lpPattern;
        if (pat != nullptr) {
            SupFree(pat->lpBits);
            SupFree(pat);
        }
    } else if (wType == SDWA_TEXTEXTRA) {
        SupFree(static_cast<SDWTEXTEXTRAATTR *>(lpRecord)->lpString);
    }
    SupFree(lpRecord);
}

void FreeSDWNodeContents(SDWNODE *node)
{
    if (node->lpData != nullptr) {
        switch (node->wKind) {
        case SDW_CURVE:
            SupFree(static_cast<SDWCURVEDATA *>(node->lpData)->lpPoints);
            break;
        case SDW_GROUP:
            FreeSDWObjectList(static_cast<SDWGROUPDATA *>(node->lpData)->lpChild);
            break;
        case SDW_TEXT:
            SupFree(static_cast<SDWTEXTDATA *>(node->lpData)->lpText);
            break;
        case SDW_BITMAP:
            SupFree(static_cast<SDWBITMAPDATA *>(node->lpData)->lpImage);
            break;
        case SDW_COMMENT: {
            auto *c = static_cast<SDWCOMMENTDATA *>(node->lpData);
            SupFree(c->lpFormat);
            SupFree(c->lpData);
            break;
        }
        default:
            break;
        }
        SupFree(node->lpData);
        node->lpData = nullptr;
    }
    SupFree(node->lpAttributes);
    node->lpAttributes = nullptr;
    node->nAttributes = 0;
    node->wKind = SDW_ARC;
}

void FreeSDWObjectList(SDWNODE *lpList)
{
    while (lpList != nullptr) {
        SDWNODE *next = lpList->lpNext;
        FreeSDWNodeContents(lpList);
        SupFree(lpList);
        lpList = next;
    }
}

void FreeSDWAttributeTable(SDWATTRENTRY *lpTable, DWORD nCount)
{
    if (lpTable == nullptr) return;
    for (DWORD i = 0; i < nCount; i++) FreeSDWAttributeRecord(lpTable[i].wType, lpTable[i].lpData);
    SupFree(lpTable);
}

short FreeSDWDrawing(SDWDRAWING *lpDrawing)
{
    if (lpDrawing == nullptr) return 0;
    SDWForgetDrawing(lpDrawing);
    if (lpDrawing->lpPages != nullptr) {
        for (WORD i = 0; i < lpDrawing->nPages; i++) {
            SDWPAGE &page = lpDrawing->lpPages[i];
            FreeSDWObjectList(page.lpRoot);
            FreeSDWAttributeTable(page.lpAttributeTable, page.nSlots);
            SupFree(page.lpPageBlock);
        }
        SupFree(lpDrawing->lpPages);
    }
    SupFree(lpDrawing);
    return 0;
}
