#ifndef CAPSA_VOLUME_H
#define CAPSA_VOLUME_H

/* Volume exports: offsets, thick meshes, shells and dental shells. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
