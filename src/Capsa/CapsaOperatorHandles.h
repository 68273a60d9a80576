#ifndef CAPSA_OPERATORHANDLES_H
#define CAPSA_OPERATORHANDLES_H

/* The brushing, engrave-text and deformation handles. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
