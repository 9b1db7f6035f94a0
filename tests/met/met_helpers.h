// Helpers of the OS/2 metafile and PIF tests: order streams run through the
// GOCA interpreter in either mode, and structured fields written from
// their byte layout.
#ifndef QVX_MET_HELPERS_H
#define QVX_MET_HELPERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "goca.h"
#include "testutil.h"

namespace mettest {

using qvxtest::Bytes;
using qvxtest::Cat;

inline Bytes LE2(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
inline Bytes LE4(int64_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
inline Bytes BE2(int v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes BE4(int64_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// An order of the length-byte form.
inline Bytes Order(uint8_t code, const Bytes &ops)
{
    Bytes b{code, static_cast<uint8_t>(ops.size())};
    for (uint8_t v : ops) b.push_back(v);  // (GCC 12 warns falsely on an insert here)
    return b;
}

// Coordinates of the mode: 4-byte Intel (MET before any descriptor) or
// 2-byte big-endian (PIF).
inline Bytes Coords(bool pif, std::initializer_list<int> vs)
{
    Bytes b;
    for (int v : vs) {
        Bytes c = pif ? BE2(v) : LE4(v);
        b.insert(b.end(), c.begin(), c.end());
    }
    return b;
}

// Runs orders in a fresh conversion state of the mode; frees what an
// earlier run left.
class GocaRun : public ::testing::Test {
protected:
    void TearDown() override { Free(); }
    void Free()
    {
        PicFreeObjectList(metState.lpFirstObject);
        metState.lpFirstObject = metState.lpLastObject = nullptr;
        GocaFreeWork();
    }
    SHORT Run(WORD mode, const Bytes &orders, bool keepState = false)
    {
        if (!keepState) {
            Free();
            GocaResetState(mode, nullptr);
        }
        buf_ = orders;
        buf_.push_back(0);  // a byte past the orders, never read
        metState.lpCursor = buf_.data();
        metState.cbLeft = static_cast<DWORD>(orders.size());
        metState.nCellWidth = metState.nCellHeight = 8;
        return GocaRunOrders(mode == GOCA_PIF ? PifOrderTable : MetOrderTable, false, 0);
    }
    // The objects of the top-level list.
    std::vector<PICOBJECT *> Objects(PICOBJECT *from = nullptr) const
    {
        std::vector<PICOBJECT *> v;
        for (PICOBJECT *n = from ? from : metState.lpFirstObject; n; n = n->lpNext) v.push_back(n);
        return v;
    }
    Bytes buf_;
};

// A structured field.
inline Bytes Field(uint16_t code, const Bytes &data)
{
    size_t L = 8 + data.size();
    Bytes b{static_cast<uint8_t>(L >> 8), static_cast<uint8_t>(L), 0xD3, static_cast<uint8_t>(code >> 8),
            static_cast<uint8_t>(code), 0, 0, 0};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

}  // namespace mettest

#endif
