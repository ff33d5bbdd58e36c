// How the graph names a pin: the node, the part of the module it belongs to and the pin id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

namespace host {

// Which part of a module a pin belongs to.
enum class Side { processing, editor };

struct PinRef {
    std::size_t node;
    Side side;
    std::int32_t pin;
    bool operator<(const PinRef& o) const {
        return std::tie(node, side, pin) < std::tie(o.node, o.side, o.pin);
    }
};

// An audio pin of a processing part: the node and the pin id.
using AudioPin = std::pair<std::size_t, std::int32_t>;

} // namespace host
