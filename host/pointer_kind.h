// The pointer events a patch can give a module's view.
#pragma once

namespace host {

enum class PointerKind { down, move, up };

} // namespace host
