#ifndef CAPSA_DENTALLINES_H
#define CAPSA_DENTALLINES_H

/* Dental lines: teeth outline, trimline and cutting line. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
