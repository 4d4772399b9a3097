/*
 * Defines the shared call counter and the tripling function that bumps it.
 */
#include "parts.h"

int part_calls;
int scaled(int v) { ++part_calls; return v * 3; }
