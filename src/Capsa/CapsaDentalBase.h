#ifndef CAPSA_DENTALBASE_H
#define CAPSA_DENTALBASE_H

/* Dental model base: base detection, base generation, hollowing and the inner model. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
