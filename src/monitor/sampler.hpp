#pragma once

#include "monitor/system_stats.hpp"

namespace quenzar {

// Takes resource samples; confined to the monitor thread that created it.
class Sampler {
public:
    virtual ~Sampler() = default;
    virtual SystemStats snapshot() = 0;
};

}  // namespace quenzar
