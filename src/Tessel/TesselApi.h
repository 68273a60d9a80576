#pragma once

// Everything in the shared Tessel library is hidden unless marked with this.
#define TESSEL_API __attribute__((visibility("default")))
