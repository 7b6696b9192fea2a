// Memory-card read watch while no card data byte has armed it: stores are
// not examined.
#include "runtime/core/card_watch.h"

void card_data_writes_check(uint32_t, uint32_t, uint32_t) {}
