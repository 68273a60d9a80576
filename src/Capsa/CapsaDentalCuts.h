#ifndef CAPSA_DENTALCUTS_H
#define CAPSA_DENTALCUTS_H

/* Based dental models, curve transfer and plane cuts. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
