// The register writes of the trace, in order, as (register, value) pairs.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "VirtualBus.h"

using RegWrite = std::pair<int, int>;

inline std::vector<RegWrite> RegisterWrites() {
    std::vector<RegWrite> writes;
    for (const sim::TraceEntry& t : sim::Bus().Trace())
        if (t.kind == sim::AccessKind::Write && t.space == 0) writes.emplace_back(int(t.offset), int(t.value));
    return writes;
}
