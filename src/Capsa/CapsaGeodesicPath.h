#ifndef CAPSA_GEODESICPATH_H
#define CAPSA_GEODESICPATH_H

/* The geodesic-path handle. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
