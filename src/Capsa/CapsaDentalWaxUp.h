#ifndef CAPSA_DENTALWAXUP_H
#define CAPSA_DENTALWAXUP_H

/* Dental wax-ups, the watertight model, block-out and the union with a block-out. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
