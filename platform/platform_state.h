// State of the platform layer and of its test hooks (one copy per library).
#ifndef QVX_PLATFORM_STATE_H
#define QVX_PLATFORM_STATE_H

#include <cstddef>
#include <cstdint>

struct PlatformState {
    size_t cbLimit = SIZE_MAX;  // bytes that blocks may hold at one time
    size_t cbInUse = 0;
    size_t nBlocks = 0;
    uint32_t dwWinFlags = 0x0001 | 0x0020;  // protected, enhanced mode
    uint32_t dwVersion = 0x0A03;            // 3.10
    long cbWritesLeft = -1;                 // -1: writes never fail
    long nSeeksLeft = -1;                   // -1: seeks never fail
    int nDisplayBits = 8;
    bool fDisplayPalette = true;
};

PlatformState &Plat();

// Hook checks used by the file layer: how many of cb bytes a write may
// store, and whether a seek may succeed. Both consume what they allow.
size_t PlatAllowWrite(size_t cb);
bool PlatAllowSeek();

#endif
