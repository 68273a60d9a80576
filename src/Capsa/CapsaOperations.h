#ifndef CAPSA_OPERATIONS_H
#define CAPSA_OPERATIONS_H

/* Operation exports: clean-up, remeshing, relaxation, hole filling, decimation, booleans, appends, geodesic shooting and intersection loops. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
