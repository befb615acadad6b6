// Not compiled: a console source that reaches into a window, which the
// include check must refuse.
#include "kestor/restore/GetNext2.h"
