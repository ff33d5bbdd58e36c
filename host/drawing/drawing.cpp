// The drawing library's first source: it holds what host/drawing/drawing.h declares.
#include "host/drawing/drawing.h"
