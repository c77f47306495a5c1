// Built by the layer-rule test only: the control, a header of a lower layer.
#include "platform/QelTypes.h"
