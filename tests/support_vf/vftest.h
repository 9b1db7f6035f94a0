// Helpers of the virtual-file tests: a fixture that resets the platform
// hooks, memory-file descriptors, and a look at the pages a file holds.
#ifndef QVX_VFTEST_H
#define QVX_VFTEST_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qvxhooks.h"
#include "qvxsup.h"
#include "hookedtest.h"
#include "testutil.h"

namespace vftest {

using qvxtest::Bytes;

class VFTest : public qvxtest::HookedTest {
protected:
    std::string Path(const std::string &name) const { return dir_.Path(name); }
    // Caps memory so that n more pages of ps bytes fit, with room left for
    // the page array to grow but not for one more page.
    static void AllowPages(int n, DWORD ps) { QvxHookSetMemoryLimit(QvxHookMemoryInUse() + n * ps + 3000); }

    qvxtest::TempDir dir_;
};

// A descriptor; data (when given) is copied into a malloc block the
// descriptor hands over, as a host does.
inline MEMFILEDESC MakeDesc(const Bytes *data, uint16_t fFree)
{
    MEMFILEDESC d;
    std::memset(&d, 0, sizeof d);
    d.marker = 0;
    d.kind = 'm';
    d.fFree = fFree;
    if (data != nullptr) {
        void *p = std::malloc(data->empty() ? 1 : data->size());
        if (!data->empty()) std::memcpy(p, data->data(), data->size());
        d.data = p;
        d.size = static_cast<uint32_t>(data->size());
    }
    return d;
}

inline LPCSTR Name(const MEMFILEDESC &d) { return reinterpret_cast<LPCSTR>(&d); }

inline Bytes BlockOf(const MEMFILEDESC &d)
{
    const BYTE *p = static_cast<const BYTE *>(d.data);
    return p ? Bytes(p, p + d.size) : Bytes();
}

// Bytes whose value depends on their offset, so that a misplaced page shows.
inline Bytes Pattern(size_t n, unsigned seed = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>((i * 131u + i / 251u + seed) & 0xFF);
    return b;
}

inline int PagesLoaded(const VFILE *vf)
{
    int n = 0;
    for (WORD i = 0; i < vf->wPageCount; i++)
        if (vf->lpPages[i].lpMemory != nullptr) n++;
    return n;
}

}  // namespace vftest

#endif
