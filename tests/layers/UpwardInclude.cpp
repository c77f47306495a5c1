// Built by the layer-rule test only: text/ sits below search/, so this must
// not find the header.
#include "search/QelSearchFileGrep.h"
