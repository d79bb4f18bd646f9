// Any bytes read as ZTP through the version dispatch (every version): the record holds its
// invariants through preparation, animation and drawing, and every writer's output reads back.
#include "fuzz_common.h"

ZT_FUZZ_READER(zt::readZtpFromBytes, "fuzz.ztp")
